// The conversion between encodings on POSIX systems: iconv, each converter
// opened once for the process.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <iconv.h>

#include "platform/transcoding.h"
#include "text/characters.h"

namespace zado {

namespace {

// The converter from `from` to `to`, opened once and kept for the process;
// nullopt where iconv has none.
std::optional<iconv_t> converter(charset from, charset to) {
  static const char* const kNames[] = {"UTF-8", "GBK", "GB18030"};
  static std::optional<iconv_t> opened[3][3];
  static bool tried[3][3] = {};
  const auto f = static_cast<std::size_t>(from);
  const auto t = static_cast<std::size_t>(to);
  if (!tried[f][t]) {
    tried[f][t] = true;
    iconv_t cd = iconv_open(kNames[t], kNames[f]);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      opened[f][t] = cd;
    }
  }
  return opened[f][t];
}

// Steps over what iconv stopped at, the rest of the text at `*src` (`*left`
// bytes): one character, or one stray byte, each put as one '?'. False
// where the rest is a character cut short at the end, which ends the text.
bool step_over(char*& src, std::size_t& left, encoding enc, std::string& out) {
  const std::string_view rest(src, left);
  out += '?';
  if (cut_short(rest, enc)) {
    return false;
  }
  const std::size_t len = std::max<std::size_t>(std::min(char_length(rest, enc), left), 1);
  src += len;
  left -= len;
  return true;
}

}  // namespace

bool transcode(std::string_view text, encoding enc, charset from, charset to, std::string& out) {
  const std::optional<iconv_t> cd = converter(from, to);
  if (!cd) {
    out.append(text);
    return false;
  }
  iconv(*cd, nullptr, nullptr, nullptr, nullptr);
  bool whole = true;
  std::string in(text);
  char* src = in.data();
  std::size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(*cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ: a character `to` lacks, or bytes that are no character of
      // `from`; EINVAL: a character cut short at the end.
      whole = false;
      if (!step_over(src, left, enc, out)) {
        break;
      }
    }
  }
  return whole;
}

}  // namespace zado
