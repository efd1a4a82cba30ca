#include "dialogue/display_width.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/conversion.h"

namespace zado {

namespace {

bool within(unsigned char c, unsigned lo, unsigned hi) {
  return c >= lo && c <= hi;
}

// The characters of East Asian Width W or F as Unicode 14.0.0 gives them
// (EastAsianWidth.txt), as ranges of code points in order; unassigned code
// points of the ideographic blocks and planes count as wide, as Unicode gives
// them. The test of is_wide holds it against the C library's wcwidth.
struct span {
  char32_t first;
  char32_t last;
};
constexpr span kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},
    {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x303E},
    {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},
    {0x3190, 0x31E3},   {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF},
    {0x4E00, 0xA48C},   {0xA490, 0xA4C6},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},   {0xFE54, 0xFE66},
    {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08},
    {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122},
    {0x1B150, 0x1B152}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DD, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA74}, {0x1FA78, 0x1FA7C},
    {0x1FA80, 0x1FA86}, {0x1FA90, 0x1FAAC}, {0x1FAB0, 0x1FABA}, {0x1FAC0, 0x1FAC5},
    {0x1FAD0, 0x1FAD9}, {0x1FAE0, 0x1FAE7}, {0x1FAF0, 0x1FAF6}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// The columns of the valid GBK character `c` (as gbk_char measures it).
std::size_t gbk_columns(std::string_view c) {
  const unsigned char lead = static_cast<unsigned char>(c[0]);
  const unsigned char trail = static_cast<unsigned char>(c[1]);
  // The ideographs, which nearly every name is, without a conversion: GBK's
  // areas 81-A0 and B0-F7 (any second byte) and AA-FE with 40-A0; AA-AF and
  // F8-FE with A1-FE are the user's own characters, one column as elsewhere.
  if (c.size() == 2) {
    if (within(lead, 0x81, 0xA0) || within(lead, 0xB0, 0xF7)) {
      return 2;
    }
    if (lead >= 0xAA) {
      return trail <= 0xA0 ? 2 : 1;
    }
    if (lead <= 0xA7 && trail <= 0xA0) {
      return 1;  // the user's own characters
    }
  }
  // Symbols, full-width forms, kana, Greek, Cyrillic, pinyin, and GB18030's
  // four-byte characters: by their code point.
  const std::string utf8 = convert(c, encoding::gbk, encoding::utf8);
  return utf8_char(utf8) == utf8.size() && is_wide(utf8_code_point(utf8)) ? 2 : 1;
}

}  // namespace

bool is_wide(char32_t cp) {
  // The common characters of names without the search: Latin, Greek and
  // Cyrillic letters are narrow, the CJK ideographs wide.
  if (cp < 0x1100) {
    return false;
  }
  if (cp >= 0x4E00 && cp <= 0x9FFF) {
    return true;
  }
  const span* const end = std::end(kWide);
  const span* const at = std::lower_bound(std::begin(kWide), end, cp,
                                          [](const span& r, char32_t c) { return r.last < c; });
  return at != end && at->first <= cp;
}

std::size_t display_width(std::string_view text, encoding enc) {
  return display_width_up_to(text, enc, text.size() + 1);
}

std::size_t display_width_up_to(std::string_view text, encoding enc, std::size_t limit) {
  std::size_t columns = 0;
  while (!text.empty() && columns < limit) {
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      ++columns;
      text.remove_prefix(1);
      continue;
    }
    const std::size_t len = char_length(text, enc);
    if (len == 0) {
      ++columns;
      text.remove_prefix(1);
      continue;
    }
    const std::string_view c = text.substr(0, len);
    columns += enc == encoding::gbk ? gbk_columns(c) : is_wide(utf8_code_point(c)) ? 2 : 1;
    text.remove_prefix(len);
  }
  return std::min(columns, limit);
}

}  // namespace zado
