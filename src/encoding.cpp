#include "encoding.h"

#include <algorithm>
#include <cctype>
#include <string>

#ifdef _WIN32
#include "winapi.h"
#else
#include <cerrno>
#include <clocale>

#include <iconv.h>
#include <langinfo.h>
#endif

namespace {

constexpr unsigned kUtf8CodePage = 65001;
// Used by the Windows console only.
[[maybe_unused]] constexpr unsigned kGbkCodePage = 936;

std::string upper_alnum(std::string_view name) {
  std::string out;
  for (char ch : name) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::toupper(u));
    }
  }
  return out;
}

// The length of the UTF-8 sequence that `lead` begins, cut to `left` bytes;
// 0 when `lead` cannot begin one.
std::size_t sequence_length(unsigned char lead, std::size_t left) {
  if (lead < 0xC2 || lead > 0xF4) {
    return 0;
  }
  const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return std::min(len, left);
}

}  // namespace

encoding encoding_for_charset(std::string_view charset) {
  const std::string key = upper_alnum(charset);
  // EUC-CN is GB2312's byte form and a subset of GBK; CP936 is GBK by another name.
  for (const char* gbk : {"GBK", "GB2312", "GB18030", "EUCCN", "CP936"}) {
    if (key == gbk) {
      return encoding::gbk;
    }
  }
  return encoding::utf8;
}

encoding encoding_for_code_page(unsigned console_cp, unsigned ansi_cp) {
  const unsigned cp = console_cp != 0 ? console_cp : ansi_cp;
  return cp == kUtf8CodePage ? encoding::utf8 : encoding::gbk;
}

#ifdef _WIN32

encoding console_encoding() {
  return encoding_for_code_page(winapi::GetConsoleOutputCP(), winapi::GetACP());
}

std::string convert(std::string_view utf8, encoding to) {
  if (to == encoding::utf8) {
    return std::string(utf8);
  }
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[pos]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++pos;
      continue;
    }
    // One character at a time, so that a bad one costs only itself.
    const std::size_t len = sequence_length(lead, utf8.size() - pos);
    if (len == 0) {
      out += static_cast<char>(lead);
      ++pos;
      continue;
    }
    wchar_t wide[2];
    const int units =
        winapi::MultiByteToWideChar(kUtf8CodePage, winapi::kMbErrInvalidChars, utf8.data() + pos,
                                    static_cast<int>(len), wide, 2);
    char bytes[8];
    int used_default = 0;
    const int got = units <= 0 ? 0
                               : winapi::WideCharToMultiByte(kGbkCodePage, 0, wide, units, bytes,
                                                             sizeof bytes, "?", &used_default);
    if (got <= 0 || used_default != 0) {
      out += '?';
    } else {
      out.append(bytes, static_cast<std::size_t>(got));
    }
    pos += len;
  }
  return out;
}

#else

encoding console_encoding() {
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

std::string convert(std::string_view utf8, encoding to) {
  if (to == encoding::utf8) {
    return std::string(utf8);
  }
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::string(utf8);
  }
  std::string out;
  out.reserve(utf8.size());
  std::string in(utf8);
  char* src = in.data();
  std::size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ: a character GBK lacks, or bytes that are not UTF-8;
      // EINVAL: a sequence cut short at the end. Either way, step over one
      // UTF-8 character (or one stray byte) and go on.
      const unsigned char lead = static_cast<unsigned char>(*src);
      const std::size_t len = sequence_length(lead, left);
      if (len == 0) {
        out += static_cast<char>(lead);
        ++src;
        --left;
      } else {
        out += '?';
        src += len;
        left -= len;
      }
    }
  }
  iconv_close(cd);
  return out;
}

#endif
