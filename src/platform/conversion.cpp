#include "platform/conversion.h"

#include <string>

#include "platform/transcoding.h"
#include "text/characters.h"

namespace zado {

namespace {

// The form that bytes in `enc` are read in; GB18030 reads all GBK reads.
charset read_as(encoding enc) {
  return enc == encoding::utf8 ? charset::utf8 : charset::gb18030;
}

// `text` with each byte that is no character of `enc` made '?', and a
// character cut short at its end one '?': nothing to convert.
std::string checked(std::string_view text, encoding enc) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = char_length(text, enc);
    if (n == 0 && cut_short(text, enc)) {
      out += '?';
      break;
    }
    if (n == 0) {
      out += '?';
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace

std::string convert(std::string_view text, encoding from, encoding to) {
  if (from == to) {
    return checked(text, from);
  }
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  transcode(text, from, read_as(from), to == encoding::utf8 ? charset::utf8 : charset::gbk, out);
  return out;
}

std::string convert(std::string_view utf8, encoding to) {
  return convert(utf8, encoding::utf8, to);
}

std::optional<std::string> typed_for_file(std::string_view typed, encoding console, encoding file) {
  if (console == file) {
    return std::string(typed);
  }
  std::string out;
  out.reserve(typed.size() + typed.size() / 2);
  if (!transcode(typed, console, read_as(console),
                 file == encoding::utf8 ? charset::utf8 : charset::gb18030, out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zado
