#include "platform/conversion.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "text/characters.h"

#ifdef _WIN32
#include "platform/winapi.h"
#else
#include <cerrno>
#include <clocale>
#include <cstdlib>

#include <iconv.h>
#include <langinfo.h>
#endif

namespace zado {

#ifdef _WIN32
namespace {

constexpr unsigned kUtf8CodePage = 65001;
constexpr unsigned kGbkCodePage = 936;

}  // namespace
#endif

namespace {

// The byte forms a conversion reads or writes: GBK as a console has it, and
// GB18030, which the grade file's GBK is read and written as.
enum class charset { utf8, gbk, gb18030 };

// The form that bytes in `enc` are read in; GB18030 reads all GBK reads.
charset read_as(encoding enc) {
  return enc == encoding::utf8 ? charset::utf8 : charset::gb18030;
}

// Converts `text` (in `from`, whose characters char_length tells by `enc`)
// to `to`, appending to `out`. A character `to` cannot hold becomes '?';
// a byte that is no character of `from` is passed as it is. False when
// either happened.
bool transcode(std::string_view text, encoding enc, charset from, charset to, std::string& out);

}  // namespace

std::string convert(std::string_view text, encoding from, encoding to) {
  if (from == to) {
    // Nothing to convert, but a byte that is no character of `from`.
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
      const std::size_t n = char_length(text, from);
      if (n == 0 && cut_short(text, from)) {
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

#ifdef _WIN32

encoding console_encoding() {
  return encoding_for_code_page(winapi::GetConsoleOutputCP(), winapi::GetACP());
}

unsigned gbk_file_code_page() {
  static const unsigned cp = winapi::IsValidCodePage(54936) != 0 ? 54936 : kGbkCodePage;
  return cp;
}

bool append_in_code_page(const wchar_t* wide, int units, unsigned cp, std::string& out) {
  // UTF-8 and GB18030 hold every character, and take no default character.
  const bool lossy = cp == kGbkCodePage;
  char bytes[8];
  int used_default = 0;
  const int got = winapi::WideCharToMultiByte(cp, lossy ? winapi::kWcNoBestFitChars : 0, wide,
                                              units, bytes, sizeof bytes, lossy ? "?" : nullptr,
                                              lossy ? &used_default : nullptr);
  if (got <= 0 || used_default != 0) {
    return false;
  }
  out.append(bytes, static_cast<std::size_t>(got));
  return true;
}

namespace {

unsigned code_page(charset c) {
  switch (c) {
    case charset::utf8:
      return kUtf8CodePage;
    case charset::gbk:
      return kGbkCodePage;
    case charset::gb18030:
      return gbk_file_code_page();
  }
  return kUtf8CodePage;
}

bool transcode(std::string_view text, encoding enc, charset from, charset to, std::string& out) {
  const unsigned from_cp = code_page(from);
  const unsigned to_cp = code_page(to);
  bool whole = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++pos;
      continue;
    }
    // One character at a time, so that a bad one costs only itself.
    const std::size_t len = char_length(text.substr(pos), enc);
    if (len == 0) {
      whole = false;
      if (cut_short(text.substr(pos), enc)) {
        out += '?';
        break;
      }
      out += '?';
      ++pos;
      continue;
    }
    wchar_t wide[2];
    const int units = winapi::MultiByteToWideChar(
        from_cp, winapi::kMbErrInvalidChars, text.data() + pos, static_cast<int>(len), wide, 2);
    if (units <= 0 || !append_in_code_page(wide, units, to_cp, out)) {
      out += '?';
      whole = false;
    }
    pos += len;
  }
  return whole;
}

}  // namespace

#else

namespace {

// True when the locale that LC_ALL, LC_CTYPE or LANG names (the first set
// of them, as setlocale takes it) can only give UTF-8: C or POSIX, or a name
// whose character set is UTF-8, which gives UTF-8 where the locale exists
// and the default UTF-8 where it does not. Telling that from the name saves
// the start of every run the loading of the locale (a few hundred
// microseconds, more than the rest of a small command).
bool surely_utf8_locale() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') {
      break;
    }
    name = nullptr;
  }
  const std::string_view locale = name == nullptr ? "C" : name;
  if (locale == "C" || locale == "POSIX") {
    return true;
  }
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  const std::string_view set = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  return names_utf8(set);
}

}  // namespace

encoding console_encoding() {
  if (surely_utf8_locale()) {
    return encoding::utf8;
  }
  // Read the locale's character set without leaving the process in that locale:
  // everything else (number formats above all) stays in the "C" locale.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  encoding found = encoding::utf8;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    found = encoding_for_charset(nl_langinfo(CODESET));
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return found;
}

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
      // `from`; EINVAL: a character cut short at the end. Either way, step
      // over one character (or one stray byte) and go on.
      whole = false;
      const std::string_view rest(src, left);
      if (cut_short(rest, enc)) {
        out += '?';
        break;
      }
      const std::size_t len = std::min(char_length(rest, enc), left);
      if (len == 0) {
        out += '?';
        ++src;
        --left;
      } else {
        out += '?';
        src += len;
        left -= len;
      }
    }
  }
  return whole;
}

}  // namespace

#endif

}  // namespace zado
