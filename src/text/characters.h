// What a character is in each encoding the grade book meets, and which bytes
// are white space or control bytes. Every unit that walks text by characters
// (the answers typed, the conversion for the console, the reading of the grade
// file) asks here, so the rules are written once.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace zado {

// The full-width (ideographic) space U+3000, which a Chinese input method
// types in place of a space and which separates like one: its bytes in
// UTF-8 and in GBK.
inline constexpr std::string_view kWideSpaceUtf8 = "\xE3\x80\x80";
inline constexpr std::string_view kWideSpaceGbk = "\xA1\xA1";

namespace detail {

// What each byte is, looked up in one step by is_space and is_control: the
// reading of a grade file asks about every byte of it (with the comparisons
// instead, and a name's end and control bytes found in two tests, loading
// 10^5 students took 59.0 million instructions instead of 53.0).
inline constexpr unsigned char kSpaceByte = 1;
inline constexpr unsigned char kControlByte = 2;
// The first byte of the full-width space in UTF-8 (E3 80 80) or GBK (A1 A1).
inline constexpr unsigned char kWideSpaceLead = 4;
// EF, the first byte of the UTF-8 byte-order mark (EF BB BF).
inline constexpr unsigned char kMarkLead = 8;

constexpr std::array<unsigned char, 256> byte_kinds() {
  std::array<unsigned char, 256> kinds{};
  for (std::size_t u = 0; u < kinds.size(); ++u) {
    const bool space = u == ' ' || (u >= '\t' && u <= '\r');
    const bool control = u < 0x20 || u == 0x7F;
    const bool wide_space_lead = u == static_cast<unsigned char>(kWideSpaceUtf8[0]) ||
                                 u == static_cast<unsigned char>(kWideSpaceGbk[0]);
    kinds[u] = static_cast<unsigned char>((space ? kSpaceByte : 0) | (control ? kControlByte : 0) |
                                          (wide_space_lead ? kWideSpaceLead : 0) |
                                          (u == 0xEF ? kMarkLead : 0));
  }
  return kinds;
}

inline constexpr std::array<unsigned char, 256> kByteKinds = byte_kinds();

}  // namespace detail

// What the byte `c` is, as the bits kSpaceByte, kControlByte, kWideSpaceLead
// and kMarkLead: for the walks that ask more than one question of a byte.
constexpr unsigned char byte_kind(char c) {
  return detail::kByteKinds[static_cast<unsigned char>(c)];
}

// True for the bytes that separate tokens and fields: white space as the "C"
// locale has it (space, tab, line feed, vertical tab, form feed, carriage return).
constexpr bool is_space(char c) {
  return (detail::kByteKinds[static_cast<unsigned char>(c)] & detail::kSpaceByte) != 0;
}

// True for a control byte (below 0x20, or DEL), which no name typed at the
// prompt can hold.
constexpr bool is_control(char c) {
  return (detail::kByteKinds[static_cast<unsigned char>(c)] & detail::kControlByte) != 0;
}

// True for white space or a control byte: a byte that ends a token and
// cannot be part of a name, told in one step.
constexpr bool is_space_or_control(char c) {
  return (detail::kByteKinds[static_cast<unsigned char>(c)] &
          (detail::kSpaceByte | detail::kControlByte)) != 0;
}

// True for white space, a control byte, or a byte that may begin a full-width
// space (E3 of UTF-8's E3 80 80, A1 of GBK's A1 A1): the bytes where the walk
// along a name in the grade file has to look, told in one step.
constexpr bool may_end_name(char c) {
  return (detail::kByteKinds[static_cast<unsigned char>(c)] &
          (detail::kSpaceByte | detail::kControlByte | detail::kWideSpaceLead)) != 0;
}

// True when `text` starts with a C1 control character (U+0080-U+009F) of
// UTF-8, C2 80 to C2 9F, a control character like those below 0x20. In GBK
// these bytes are characters (C2 80 is one), so it is asked of UTF-8 only.
constexpr bool utf8_c1_control(std::string_view text) {
  return text.size() >= 2 && text[0] == '\xC2' && static_cast<unsigned char>(text[1]) >= 0x80 &&
         static_cast<unsigned char>(text[1]) <= 0x9F;
}

// The plain form of a full-width character that a Chinese input method types
// in place of an ASCII one: the digits ０-９, ＋, －, ． and the full-width
// (ideographic) space U+3000, read as '0'-'9', '+', '-', '.' and ' '.
struct plain_form {
  char plain = 0;          // the ASCII form; 0 when the character is none of them
  std::size_t length = 0;  // the bytes of the full-width character; 0 when none
};

// The plain form of the UTF-8 character at the front of `text` (U+FF0B,
// U+FF0D, U+FF0E, U+FF10-U+FF19 as EF BC xx; U+3000 as E3 80 80); none for
// any other character.
plain_form utf8_plain_form(std::string_view text);

// The plain form of the GBK character at the front of `text` (A3AB, A3AD,
// A3AE, A3B0-A3B9; the full-width space A1A1); none for any other character.
// The front must be where a character begins: GBK is read from its start.
plain_form gbk_plain_form(std::string_view text);

// The plain form of the character of `enc` at the front of `text`.
plain_form plain_form_of(std::string_view text, encoding enc);

// The length of the UTF-8 sequence that the byte `lead` begins (1 for ASCII,
// 2 to 4 for a lead byte); 0 for a byte that cannot begin one.
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xC2 || lead > 0xF4 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// A range of byte values, both ends included.
struct byte_range {
  unsigned lo;
  unsigned hi;
};

// The bytes that may follow `lead` as the second of a UTF-8 character:
// 80-BF, but A0-BF after E0 and 90-BF after F0 (no overlong forms), 80-9F
// after ED (no surrogates) and 80-8F after F4 (nothing above U+10FFFF).
// The one place of these ranges: utf8_char and valid_utf8 both ask here.
constexpr byte_range utf8_second_byte(unsigned char lead) {
  const unsigned lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  return {lo, hi};
}

// The length of the valid UTF-8 character at the start of `text` (no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
std::size_t utf8_char(std::string_view text);

// True when the whole of `text` is valid UTF-8, as utf8_char tells it
// character by character, and, where `no_c1`, holds no C1 control character
// (U+0080-U+009F); inline, for the load, which asks it of every name.
inline bool valid_utf8(std::string_view text, bool no_c1 = false) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p != end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // A character of three bytes whose lead is not E0 or ED (every CJK
    // ideograph) is valid with any two continuation bytes. Taking it first
    // cut the CPU time of a lookup among 10^6 students from 95.7 to 89.0 ms.
    if (c - 0xE1u < 0x0Fu && c != 0xED && end - p >= 3 &&
        (((p[1] & 0xC0u) ^ 0x80u) | ((p[2] & 0xC0u) ^ 0x80u)) == 0) {
      p += 3;
      continue;
    }
    const std::size_t n = utf8_sequence_length(c);
    if (n == 0 || static_cast<std::size_t>(end - p) < n) {
      return false;
    }
    const byte_range second = utf8_second_byte(c);
    // C2 80 to C2 9F are the C1 controls, U+0080-U+009F.
    const unsigned lo = no_c1 && c == 0xC2 ? 0xA0 : second.lo;
    if (p[1] < lo || p[1] > second.hi) {
      return false;
    }
    for (std::size_t k = 2; k < n; ++k) {
      if ((p[k] & 0xC0) != 0x80) {
        return false;
      }
    }
    p += n;
  }
  return true;
}

// The code point of the valid UTF-8 character `c`, whole, as utf8_char
// measures it; for anything else the result means nothing.
char32_t utf8_code_point(std::string_view c);

// The length of the valid GBK character at the start of `text`, GB18030's
// four-byte characters included; 0 when there is none.
std::size_t gbk_char(std::string_view text);

// True when the whole of `text` is valid GBK, as gbk_char tells it
// character by character; inline, for the names of a GBK file shown at a
// GBK console, which the load does not check.
inline bool valid_gbk(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p != end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    if (c - 0x81u > 0x7Du || end - p < 2) {
      return false;
    }
    const unsigned trail = p[1];
    if (trail - 0x40u <= 0xBEu && trail != 0x7F) {
      p += 2;
      continue;
    }
    if (end - p < 4 || trail - 0x30u > 9u || p[2] - 0x81u > 0x7Du || p[3] - 0x30u > 9u) {
      return false;
    }
    p += 4;
  }
  return true;
}

// The length of the valid character of `enc` at the start of `text`; 0 when none.
std::size_t char_length(std::string_view text, encoding enc);

// True when `rest` is the start of a character of `enc` cut short, which
// the bytes after it may complete.
bool cut_short(std::string_view rest, encoding enc);

}  // namespace zado
