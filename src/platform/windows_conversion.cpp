// The conversion between encodings on Windows: through UTF-16 by the code
// pages, one character at a time.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/transcoding.h"
#include "platform/windows_code_page.h"
#include "text/characters.h"

namespace zado {

unsigned gbk_file_code_page() {
  static const unsigned cp = IsValidCodePage(54936) != 0 ? 54936 : kGbkCodePage;
  return cp;
}

bool append_in_code_page(const wchar_t* wide, int units, unsigned cp, std::string& out) {
  // UTF-8 and GB18030 hold every character, and take no default character.
  const bool lossy = cp == kGbkCodePage;
  char bytes[8];
  BOOL used_default = FALSE;
  const int got =
      WideCharToMultiByte(cp, lossy ? WC_NO_BEST_FIT_CHARS : 0, wide, units, bytes, sizeof bytes,
                          lossy ? "?" : nullptr, lossy ? &used_default : nullptr);
  if (got <= 0 || used_default != FALSE) {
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

// Appends the one character of `len` bytes at the front of `text`, in the
// code page `from_cp`, in `to_cp` to `out`; '?' and false where it cannot be
// converted.
bool append_character(std::string_view text, std::size_t len, unsigned from_cp, unsigned to_cp,
                      std::string& out) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(from_cp, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(len), wide, 2);
  if (units <= 0 || !append_in_code_page(wide, units, to_cp, out)) {
    out += '?';
    return false;
  }
  return true;
}

}  // namespace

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
    const std::string_view rest = text.substr(pos);
    const std::size_t len = char_length(rest, enc);
    if (len == 0) {
      whole = false;
      out += '?';
      if (cut_short(rest, enc)) {
        break;
      }
      ++pos;
      continue;
    }
    whole = append_character(rest, len, from_cp, to_cp, out) && whole;
    pos += len;
  }
  return whole;
}

}  // namespace zado
