// How many columns text takes on a console's screen: two for each wide
// character, as East Asian text shows it, one for any other. The ranking pads
// its names to a width with it.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/characters.h"
#include "text/encoding.h"

namespace zado {

// True when the character `cp` is wide in East Asian text (East Asian Width
// W or F of Unicode 14.0: CJK ideographs, Hangul, kana, full-width forms, CJK
// punctuation, most emoji), so that it takes two columns on a screen.
bool is_wide(char32_t cp);

// The columns that `text`, in `enc`, takes on a screen: two for each wide
// character, one for any other character (é is one), and one for each byte
// that is no character of `enc`.
std::size_t display_width(std::string_view text, encoding enc);

// display_width(text, enc), or `limit` when that is less: the walk stops
// once `limit` columns are reached, so a long text costs no more than a short.
std::size_t display_width_up_to(std::string_view text, encoding enc, std::size_t limit);

// display_width_up_to, with the characters of nearly every name counted
// inline: ASCII, and the CJK ideographs U+4E00 to U+9FFF (in UTF-8) or
// GBK's ideograph areas 81-A0 and B0-F7, two columns each; the rest as
// display_width_up_to counts it. For the ranking, which asks it of every name.
inline std::size_t name_width_up_to(std::string_view text, encoding enc, std::size_t limit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  std::size_t columns = 0;
  while (p != end && columns < limit) {
    const unsigned char c = *p;
    const auto left = static_cast<std::size_t>(end - p);
    if (c < 0x80) {
      ++columns;
      ++p;
    } else if (enc == encoding::utf8 && left >= 3 && c >= 0xE4 && c <= 0xE9 &&
               p[1] >= (c == 0xE4 ? 0xB8 : 0x80) && p[1] <= 0xBF && (p[2] & 0xC0) == 0x80) {
      columns += 2;
      p += 3;
    } else if (enc == encoding::gbk && left >= 2 &&
               ((c >= 0x81 && c <= 0xA0) || (c >= 0xB0 && c <= 0xF7)) && p[1] >= 0x40 &&
               p[1] <= 0xFE && p[1] != 0x7F) {
      columns += 2;
      p += 2;
    } else {
      const std::string_view rest(reinterpret_cast<const char*>(p), left);
      return columns + display_width_up_to(rest, enc, limit - columns);
    }
  }
  return columns < limit ? columns : limit;
}
}  // namespace zado
