/*
 * Checks text conversion between UTF-8, UTF-16 and GBK where input arrives in pieces that may
 * split a character. The conversions append to the caller's string, so pieces build up one result.
 * What a piece cannot finish is left unconsumed, and the caller must put it in front of the next
 * piece. The last test covers the state kept from read to read to find the end of console input.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/characters.h"

namespace zado {

namespace {

TEST(utf16, converts_utf8_both_ways) {
  const std::string utf8 = "成绩记录薄 a é 😀";
  const std::u16string units = u"成绩记录薄 a é 😀";
  std::u16string wide;
  utf8_to_utf16(utf8, wide);
  EXPECT_EQ(wide, units);
  std::string back;
  EXPECT_EQ(utf16_to_utf8(units, back), units.size());
  EXPECT_EQ(back, utf8);

  wide.clear();
  // The literal is split because a hex escape would take the b as a further digit. E5 BC begins a
  // three-byte character that b breaks off, and gives two replacements, not one.
  utf8_to_utf16(
      "a\xff\xe5\xbc"
      "b",
      wide);
  EXPECT_EQ(wide, u"a\uFFFD\uFFFD\uFFFDb") << "each stray byte one replacement";
  back.clear();
  // The closing 0 ends the string and is not counted, hence 5 units. D800 is followed by c, so it
  // is known to be alone; as the last unit it would be held back.
  const char16_t lone[] = {u'a', 0xDC00, u'b', 0xD800, u'c', 0};
  EXPECT_EQ(utf16_to_utf8(lone, back), 5u);
  EXPECT_EQ(back,
            "a\xff"
            "b\xff"
            "c")
      << "a surrogate alone is no character";
}

TEST(utf16, carries_a_surrogate_pair_cut_between_two_reads) {
  const std::u16string units = u"张😀三";
  for (std::size_t cut = 0; cut <= units.size(); ++cut) {
    std::string out;
    const std::u16string first = units.substr(0, cut);
    const std::size_t used = utf16_to_utf8(first, out);
    // The emoji fills units 1 and 2, so only cut 2 splits it: one unit is used and the second read
    // starts again at the high surrogate.
    EXPECT_EQ(used, cut == 2 ? 1u : cut) << cut;
    const std::u16string second = units.substr(used);
    EXPECT_EQ(utf16_to_utf8(second, out), second.size());
    EXPECT_EQ(out, "张😀三") << cut;
  }
}

TEST(utf16, keeps_back_only_a_character_cut_short_at_the_end) {
  // Bytes that can never become a character count as whole, as in "a\xff"; holding them back would
  // wait forever.
  const struct {
    std::string bytes;
    encoding enc;
    std::size_t whole;
  } cases[] = {
      {"", encoding::utf8, 0},
      {"张三", encoding::utf8, 6},
      {"张\xe4\xb8", encoding::utf8, 3},
      {"a\xf0\x9f\x98", encoding::utf8, 1},
      {"a\xff", encoding::utf8, 2},
      {"a\xe4"
       "b",
       encoding::utf8, 3},
      {"\xd5\xc5\xc8", encoding::gbk, 2},
      {"\xd5\xc5\x81\x30\x89", encoding::gbk, 2},
      {"\xd5\xc5\x81\x30\x89\x38", encoding::gbk, 6},
      {"\xd5"
       "A\xd5",
       encoding::gbk, 2},  // a GBK second byte may be ASCII
      {"a\xff", encoding::gbk, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whole_prefix(c.bytes, c.enc), c.whole) << c.bytes;
  }
}

TEST(utf16, writes_a_text_cut_anywhere_as_the_whole_text) {
  // As the console's output writes its buffer: the whole characters of each
  // piece, the cut rest carried to the front of the next.
  const std::string text = "成绩 a é 😀 记录薄";
  std::u16string whole;
  utf8_to_utf16(text, whole);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    std::u16string out;
    std::string buffer = text.substr(0, cut);
    std::size_t done = whole_prefix(buffer, encoding::utf8);
    utf8_to_utf16(std::string_view(buffer).substr(0, done), out);
    // With cut 4, done is 3 and the fourth byte moves to the front of the rest.
    buffer = buffer.substr(done) + text.substr(cut);
    utf8_to_utf16(buffer, out);
    EXPECT_EQ(out, whole) << cut;
  }
  // In GBK, where a character's second byte may look like a first one, every
  // cut is kept back to the border of a character.
  const std::string gbk =
      "\xd5\xc5"
      "A\xd5"
      "A\x81\x30\x89\x38\xc8\xfd";
  // The borders come out as 0, 2, 3, 5, 9 and 11.
  std::vector<std::size_t> borders = {0};
  for (std::size_t at = 0; at < gbk.size();) {
    at += gbk_char(std::string_view(gbk).substr(at));
    borders.push_back(at);
  }
  for (std::size_t cut = 0; cut <= gbk.size(); ++cut) {
    std::size_t expected = 0;
    // Borders ascend, so the last one not past the cut wins: cut 8 gives 5.
    for (std::size_t b : borders) {
      if (b <= cut) {
        expected = b;
      }
    }
    EXPECT_EQ(whole_prefix(gbk.substr(0, cut), encoding::gbk), expected) << cut;
  }
}

TEST(console_lines, end_the_input_at_a_line_beginning_with_ctrl_z) {
  const struct {
    std::vector<std::u16string> reads;
    std::vector<std::size_t> taken;
    bool ended;
  } cases[] = {
      {{u"\x1a\r\n"}, {0}, true},
      {{u"2 1\r\n", u"\x1a\r\n", u"7\r\n"}, {5, 0, 0}, true},
      {{u"1\r\n\x1a\r\n"}, {3}, true},
      {{u"a\x1a b\r\n"}, {6}, false},
      {{u"abc", u"\x1a\r\n"}, {3, 3}, false},  // one line read in two parts
      {{u"abc\r\n", u"\x1a"}, {5, 0}, true},
  };
  for (const auto& c : cases) {
    // One object serves all reads of a case, since whether Ctrl-Z begins a line depends on how the
    // previous read ended.
    console_lines lines;
    for (std::size_t k = 0; k < c.reads.size(); ++k) {
      EXPECT_EQ(lines.take(c.reads[k]), c.taken[k]) << "read " << k;
    }
    EXPECT_EQ(lines.ended(), c.ended);
  }
}

}  // namespace

}  // namespace zado
