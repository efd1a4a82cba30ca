#include "text/utf16.h"

#include "text/characters.h"

namespace zado {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}

bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void put_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::size_t whole_prefix(std::string_view bytes, encoding enc) {
  // A character is at most four bytes, so only the last three can be the
  // start of one cut short; but GBK is read from a known border only, so
  // its characters are walked from the start.
  std::size_t at = 0;
  if (enc == encoding::utf8) {
    at = bytes.size() > 3 ? bytes.size() - 3 : 0;
    // Back to a byte that is not a continuation byte.
    while (at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) {
      --at;
    }
  }
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    const std::size_t len = char_length(rest, enc);
    if (len != 0) {
      at += len;
      continue;
    }
    if (cut_short(rest, enc)) {
      return at;
    }
    ++at;  // a byte that is no character: it goes as it is
  }
  return bytes.size();
}

void utf8_to_utf16(std::string_view utf8, std::u16string& out) {
  std::size_t at = 0;
  while (at < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++at;
      continue;
    }
    const std::size_t len = utf8_char(utf8.substr(at));
    if (len == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    char32_t cp = utf8_code_point(utf8.substr(at, len));
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    at += len;
  }
}

std::size_t utf16_to_utf8(std::u16string_view units, std::string& out) {
  std::size_t at = 0;
  while (at < units.size()) {
    const char16_t u = units[at];
    if (is_high_surrogate(u)) {
      if (at + 1 == units.size()) {
        return at;  // the next units may bring its low half
      }
      if (is_low_surrogate(units[at + 1])) {
        put_utf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[at + 1] - 0xDC00),
                 out);
        at += 2;
        continue;
      }
      out += kNoCharacter;
    } else if (is_low_surrogate(u)) {
      out += kNoCharacter;
    } else {
      put_utf8(u, out);
    }
    ++at;
  }
  return at;
}

std::size_t console_lines::take(std::u16string_view read) {
  if (ended_) {
    return 0;
  }
  for (std::size_t k = 0; k < read.size(); ++k) {
    if (at_line_start_ && read[k] == u'\x1A') {
      ended_ = true;
      return k;
    }
    at_line_start_ = read[k] == u'\n';
  }
  return read.size();
}

}  // namespace zado
