#include "dialogue/display_width.h"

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

#include "platform/conversion.h"

namespace zado {

namespace {

// Names and signs in UTF-8 and in GBK (GB18030), with the columns they take.
const struct {
  const char* utf8;
  const char* gbk;
  std::size_t columns;
} kTexts[] = {
    {"", "", 0},
    {"Li", "Li", 2},
    {"张三", "\xd5\xc5\xc8\xfd", 4},
    {"谢", "\xd0\xbb", 2},
    {"José", "Jos\xa8\xa6", 4},       // é is one column, though two bytes in either
    {"αβ", "\xa6\xc1\xa6\xc2", 2},    // Greek: narrow
    {"あ", "\xa4\xa2", 2},            // kana
    {"ｅ", "\xa3\xe5", 2},            // a full-width form
    {"、·", "\xa1\xa2\xa1\xa4", 3},   // CJK punctuation wide, the middle dot narrow
    {"\xe3\x80\x80", "\xa1\xa1", 2},  // the ideographic space
    {"─", "\xa9\xa4", 1},             // box drawing
    {"한", "\x83\x36\x84\x33", 2},    // Hangul, four bytes in GB18030
    {"😀", "\x94\x39\xfc\x36", 2},     // an emoji
    {"ß", "\x81\x30\x89\x38", 1},     // Latin, four bytes in GB18030
    {"张Li三", "\xd5\xc5Li\xc8\xfd", 6},
};

TEST(display_width, counts_wide_characters_two_columns_in_either_encoding) {
  for (const auto& t : kTexts) {
    EXPECT_EQ(display_width(t.utf8, encoding::utf8), t.columns) << t.utf8;
    EXPECT_EQ(display_width(t.gbk, encoding::gbk), t.columns) << t.utf8 << " in GBK";
  }
}

TEST(display_width, counts_bytes_that_are_no_character_one_column_each) {
  EXPECT_EQ(display_width("\xff\xfe", encoding::utf8), 2u);
  EXPECT_EQ(display_width("\xe5\xbc", encoding::utf8), 2u) << "张 cut short";
  EXPECT_EQ(display_width("\xd5\xc5\xc8\xfd", encoding::utf8), 4u) << "GBK read as UTF-8";
  EXPECT_EQ(display_width("a\xff", encoding::gbk), 2u);
  EXPECT_EQ(display_width("\xd5", encoding::gbk), 1u);
  EXPECT_EQ(display_width("e\xcc\x81", encoding::utf8), 2u) << "a combining mark is a character";
}

// The ranking's inline counts give what the walk by characters gives, on
// the texts above, at the borders of their fast ranges, and on bytes that
// are no character; every byte pair and triple in those ranges is tried.
TEST(display_width, inline_counts_of_names_agree_with_the_walk) {
  std::vector<std::pair<std::string, encoding>> texts;
  for (const auto& t : kTexts) {
    texts.emplace_back(t.utf8, encoding::utf8);
    texts.emplace_back(t.gbk, encoding::gbk);
  }
  for (int a = 0x80; a <= 0xFF; ++a) {
    for (int b = 0x30; b <= 0xFF; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      texts.emplace_back(two + "x", encoding::gbk);
      texts.emplace_back(two, encoding::gbk);
      if (a >= 0xE3 && a <= 0xEA) {
        for (const int c : {0x41, 0x7F, 0x80, 0xBF, 0xC0}) {
          texts.emplace_back(two + static_cast<char>(c), encoding::utf8);
        }
      }
    }
  }
  for (const auto& [text, enc] : texts) {
    std::size_t chars = 0;  // utf8_char's walk
    bool valid = true;
    for (std::string_view rest = text; !rest.empty() && valid; rest.remove_prefix(chars)) {
      chars = utf8_char(rest);
      valid = chars != 0;
    }
    EXPECT_EQ(valid_utf8(text), valid) << testing::PrintToString(text);
    for (const std::size_t limit : {std::size_t{1}, std::size_t{4}, std::size_t{100}}) {
      EXPECT_EQ(name_width_up_to(text, enc, limit), std::min(display_width(text, enc), limit))
          << testing::PrintToString(text) << (enc == encoding::gbk ? " in GBK" : "") << ", up to "
          << limit;
    }
  }
}

TEST(display_width, knows_the_borders_of_the_wide_ranges) {
  const struct {
    char32_t cp;
    bool wide;
  } cases[] = {
      {0x0000, false}, {0x00E9, false},  {0x10FF, false},   {0x1100, true},  {0x115F, true},
      {0x1160, false}, {0x3000, true},   {0x303E, true},    {0x303F, false}, {0x3400, true},
      {0x4E00, true},  {0x9FFF, true},   {0xA4C6, true},    {0xA4C7, false}, {0xAC00, true},
      {0xD7A3, true},  {0xD7A4, false},  {0xFF01, true},    {0xFF60, true},  {0xFF61, false},
      {0xFFE0, true},  {0xFFE6, true},   {0xFFE7, false},   {0x1F600, true}, {0x20000, true},
      {0x3FFFD, true}, {0x3FFFE, false}, {0x10FFFF, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_wide(c.cp), c.wide) << std::hex << static_cast<unsigned long>(c.cp);
  }
}

// The width table against the C library's wcwidth in a UTF-8 locale, at every
// code point where wcwidth gives one column or two: is_wide is true exactly
// where it gives two, but for the ranges listed here. Both follow Unicode
// 14.0 (glibc 2.36 of Debian 12 names it in its table of widths); the
// differences are glibc's own choices, made by hand in the generator of its
// table, beyond what EastAsianWidth.txt gives:
// - U+3248..U+324F, the circled numbers ten to eighty on black squares, are
//   of East Asian Width A (ambiguous): glibc takes them as wide, the grade
//   book, which counts W and F only, as narrow like every other A.
// - U+4DC0..U+4DFF, the Yijing hexagram symbols, are of East Asian Width N
//   in Unicode 14: glibc takes them as wide, as the ideographs around them
//   (Unicode 16 gives them W).
// Where wcwidth gives 0 (combining marks, such as the kana voicing marks
// U+3099..U+309A, which are W) or -1 (unassigned), it is not compared.
TEST(is_wide, agrees_with_the_c_library_but_where_listed) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  SKIP_OR_FAIL_WITHOUT(std::string(utf8 == locale_t{} ? "the locale C.UTF-8" : ""));
  const locale_t before = uselocale(utf8);
  std::string differences;
  std::size_t compared = 0;
  char32_t first = 0;
  int open = 0;  // 1: wide here and one column there; 2: narrow here and two there
  for (char32_t cp = 0; cp <= 0x110000; ++cp) {
    int kind = 0;
    if (cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF)) {
      const int columns = wcwidth(static_cast<wchar_t>(cp));
      if (columns == 1 || columns == 2) {
        ++compared;
        kind = is_wide(cp) == (columns == 2) ? 0 : is_wide(cp) ? 1 : 2;
      }
    }
    if (kind != open) {
      if (open != 0) {
        char range[64];
        std::snprintf(range, sizeof range, "%04X..%04X %s\n", static_cast<unsigned>(first),
                      static_cast<unsigned>(cp - 1),
                      open == 1 ? "wide, one column in glibc" : "narrow, two columns in glibc");
        differences += range;
      }
      first = cp;
      open = kind;
    }
  }
  uselocale(before);
  freelocale(utf8);
  EXPECT_GT(compared, 100000u) << "the C library knows too few characters";
  EXPECT_EQ(differences,
            "3248..324F narrow, two columns in glibc\n"
            "4DC0..4DFF narrow, two columns in glibc\n");
}

}  // namespace

}  // namespace zado
