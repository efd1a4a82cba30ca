#include "text/characters.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <locale.h>
#include <wchar.h>

namespace zado {

namespace {

// valid_utf8, which the load asks of every name and which takes the common
// three-byte characters a quicker way, tells what utf8_char's walk tells:
// every lead byte, with the bytes after it at the borders of the ranges that
// the lead allows (overlong forms, surrogates, above U+10FFFF), whole, cut
// short, and with ASCII before and after.
TEST(valid_utf8, agrees_with_the_walk_by_characters) {
  const auto walk_valid = [](std::string_view text) {
    while (!text.empty()) {
      const std::size_t n = utf8_char(text);
      if (n == 0) {
        return false;
      }
      text.remove_prefix(n);
    }
    return true;
  };
  const int borders[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (const int b1 : borders) {
      for (const int b2 : borders) {
        for (const int b3 : {0x41, 0x80, 0xBF, 0xC0}) {
          const std::string whole{static_cast<char>(lead), static_cast<char>(b1),
                                  static_cast<char>(b2), static_cast<char>(b3)};
          for (std::size_t size = 1; size <= whole.size(); ++size) {
            for (const std::string& text :
                 {whole.substr(0, size), "ab" + whole.substr(0, size) + "c"}) {
              EXPECT_EQ(valid_utf8(text), walk_valid(text)) << testing::PrintToString(text);
            }
          }
        }
      }
    }
  }
}

// The second byte's ranges that utf8_char and valid_utf8 share, at their
// borders after each lead that narrows them, and the code point of each
// character whole.
TEST(utf8_char, knows_the_borders_of_the_second_byte_and_the_code_points) {
  const struct {
    const char* bytes;
    std::size_t length;  // 0: no character
    char32_t cp;
  } cases[] = {
      {"A", 1, 0x41},
      {"\xC1\xBF", 0, 0},  // overlong
      {"\xC2\x80", 2, 0x80},
      {"\xC3\xA9", 2, 0xE9},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\x9F\xBF", 0, 0},  // overlong
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE1\x80\x80", 3, 0x1000},
      {"\xE5\xBC\xA0", 3, 0x5F20},  // 张
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},  // a surrogate
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
  };
  for (const auto& c : cases) {
    const std::string_view bytes = c.bytes;
    EXPECT_EQ(utf8_char(bytes), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(valid_utf8(bytes), c.length != 0) << testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(utf8_code_point(bytes), c.cp) << testing::PrintToString(c.bytes);
    }
  }
}

// The full-width space, E3 80 80 in UTF-8 and A1 A1 in GBK, found at the
// front of a text, and its first byte among those where a name may end.
TEST(wide_space, is_found_in_either_encoding_and_nothing_like_it) {
  const struct {
    const char* text;
    encoding enc;
    std::size_t length;
  } cases[] = {
      {"\xE3\x80\x80", encoding::utf8, 3},
      {"\xE3\x80\x80x", encoding::utf8, 3},
      {"\xE3\x80", encoding::utf8, 0},      // cut short
      {"\xE3\x80\x81", encoding::utf8, 0},  // 、
      {"\xA1\xA1", encoding::utf8, 0},      // GBK's, in UTF-8
      {"\xA1\xA1", encoding::gbk, 2},
      {"\xA1\xA1x", encoding::gbk, 2},
      {"\xA1", encoding::gbk, 0},          // cut short
      {"\xA1\xA2", encoding::gbk, 0},      // 、
      {"\xE3\x80\x80", encoding::gbk, 0},  // UTF-8's, in GBK
      {" ", encoding::utf8, 0},
  };
  for (const auto& c : cases) {
    const plain_form form = plain_form_of(c.text, c.enc);
    EXPECT_EQ(form.plain == ' ' ? form.length : 0, c.length)
        << testing::PrintToString(c.text) << (c.enc == encoding::gbk ? " in GBK" : "");
  }
  EXPECT_TRUE(may_end_name('\xE3'));
  EXPECT_TRUE(may_end_name('\xA1'));
  EXPECT_FALSE(may_end_name('\xE4'));
  EXPECT_FALSE(may_end_name('\xA3'));
}

}  // namespace

}  // namespace zado
