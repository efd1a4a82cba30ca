/*
 * Feeds byte strings to an encoding_detector and checks whether it takes their names for UTF-8 or
 * GBK. The console's encoding goes in as an argument when the decision is asked for, and it
 * matters where the bytes fit both. One table of sample files drives two tests, one feeding whole
 * files and one feeding pieces; the other tests build their own input. No closing call follows the
 * last feed(), so names() must itself count a character left unfinished.
 */
#include "gradefile/file_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace zado {

namespace {

// Where at_utf8 and at_gbk differ, the bytes alone settle nothing and the console decides; where
// they agree, the bytes or the mark overrule it.
struct file_case {
  const char* what;
  std::string bytes;
  encoding at_utf8;  // the decision at a UTF-8 console
  encoding at_gbk;   // the decision at a GBK console
  bool mark;
};

// Some literals are split after a hex escape because it takes in as many hex digits as follow:
// "\xBF" joined to "2023" would be one oversized escape. GBK is also the answer for bytes that are
// not whole UTF-8, as in the cut file, where E4 B8 lacks its third byte.
const file_case kFiles[] = {
    {"the Windows program's file: GBK names, CR LF",
     "20230101  \xd5\xc5\xc8\xfd  87.5\r\n20230102  \xc0\xee\xcb\xc4  59.5\r\n", encoding::gbk,
     encoding::gbk, false},
    {"a UTF-8 file", "20230101  张三  87.5\n20230102  Li  59.5\n", encoding::utf8, encoding::utf8,
     false},
    {"Notepad's UTF-8 with a byte-order mark",
     "\xEF\xBB\xBF"
     "20230101  张三  87.5\r\n",
     encoding::utf8, encoding::utf8, true},
    {"a byte-order mark and only ASCII",
     "\xEF\xBB\xBF"
     "20230102  Li  59.5\r\n",
     encoding::utf8, encoding::utf8, true},
    {"a GBK name that is valid UTF-8 too (谢 = D0 BB)", "20230103  \xd0\xbb  90.0\r\n",
     encoding::utf8, encoding::gbk, false},
    {"accented Latin names in UTF-8, valid GBK too", "1  José  80.0\n2  Müller  70.0\n",
     encoding::utf8, encoding::gbk, false},
    {"谢 first, then a GBK name that is no UTF-8",
     "1  \xd0\xbb  90.0\r\n2  \xd5\xc5\xc8\xfd  80.0\r\n", encoding::gbk, encoding::gbk, false},
    {"a two-byte character, then a Chinese one in UTF-8", "1  José  80.0\n2  张三  70.0\n",
     encoding::utf8, encoding::utf8, false},
    {"a UTF-8 file a GBK name was appended to", "1  张三  80.0\n2  \xc0\xee\xcb\xc4  70.0\n",
     encoding::gbk, encoding::gbk, false},
    {"a GB18030 four-byte character (an emoji)", "1  \x94\x39\xfc\x36  80.0\n", encoding::gbk,
     encoding::gbk, false},
    {"a UTF-8 emoji", "1  😀  80.0\n", encoding::utf8, encoding::utf8, false},
    {"a UTF-8 file cut inside its last character", "1  张\xe4\xb8", encoding::gbk, encoding::gbk,
     false},
    {"only ASCII", "20230101  Zhang  87.5\n", encoding::utf8, encoding::gbk, false},
    {"empty", "", encoding::utf8, encoding::gbk, false},
    {"the first two bytes of the mark alone", "\xEF\xBB", encoding::gbk, encoding::gbk, false},
    {"the mark's first byte, then no mark",
     "\xEF"
     "1  a  1.0\n",
     encoding::gbk, encoding::gbk, false},
};

// Both consoles are asked of the same detector, so asking must not change what it has gathered.
void expect_decision(const encoding_detector& d, const file_case& f, const std::string& how) {
  EXPECT_EQ(d.names(encoding::utf8), f.at_utf8) << f.what << how;
  EXPECT_EQ(d.names(encoding::gbk), f.at_gbk) << f.what << how;
  EXPECT_EQ(d.byte_order_mark(), f.mark) << f.what << how;
}

TEST(encoding_detector, decides_real_looking_files) {
  for (const file_case& f : kFiles) {
    encoding_detector d;
    d.feed(f.bytes);
    expect_decision(d, f, "");
    EXPECT_EQ(names_encoding(f.bytes, encoding::gbk), f.at_gbk) << f.what;
  }
}

TEST(encoding_detector, decides_the_same_whichever_the_borders_of_the_pieces) {
  for (const file_case& f : kFiles) {
    const std::string& b = f.bytes;
    // Every way of cutting the file in three pieces, empty pieces included.
    for (std::size_t i = 0; i <= b.size(); ++i) {
      // With i <= j a piece may be empty, and a three-byte character can fall apart into one byte
      // per piece. The two bytes EF BB give six cuts.
      for (std::size_t j = i; j <= b.size(); ++j) {
        encoding_detector d;
        d.feed(std::string_view(b).substr(0, i));
        d.feed(std::string_view(b).substr(i, j - i));
        d.feed(std::string_view(b).substr(j));
        expect_decision(d, f, " cut at " + std::to_string(i) + " and " + std::to_string(j));
      }
    }
    encoding_detector bytewise;
    for (char c : b) {
      // The view points at the loop's own variable, overwritten on the next pass, so the detector
      // has to carry its state in itself.
      bytewise.feed(std::string_view(&c, 1));
    }
    expect_decision(bytewise, f, " a byte at a time");
  }
}

TEST(encoding_detector, finds_a_lone_character_at_any_place_in_long_ascii) {
  // The ASCII runs are skipped in words: the character must be seen at every
  // place within a word, and at the very end.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string gbk(40, 'a');
    gbk.insert(at, "\xd5\xc5");
    // The console passed is the opposite of the expected answer: a skipped character would leave
    // plain ASCII, which follows the console, and the check would fail.
    EXPECT_EQ(names_encoding(gbk, encoding::utf8), encoding::gbk) << at;
    std::string utf8(40, 'a');
    utf8.insert(at, "张");
    // Three bytes of well-formed UTF-8 outweigh a GBK console, which the two-byte D0 BB in the
    // table does not.
    EXPECT_EQ(names_encoding(utf8, encoding::gbk), encoding::utf8) << at;
    std::string stray(40, 'a');
    stray.insert(at, "\x80");
    // 80 is a continuation byte with no lead before it, hence not UTF-8.
    EXPECT_EQ(names_encoding(stray, encoding::utf8), encoding::gbk) << at;
  }
}

TEST(encoding_detector, is_settled_once_the_file_is_known_gbk_or_marked) {
  encoding_detector gbk;
  gbk.feed("1  \xd5\xc5\xc8\xfd  80.0\r\n");
  EXPECT_TRUE(gbk.settled());
  // Valid UTF-8 after the decision must not turn it back.
  gbk.feed("2  张三  70.0\n");
  EXPECT_EQ(gbk.names(encoding::utf8), encoding::gbk);

  encoding_detector marked;
  marked.feed("\xEF\xBB\xBF");
  EXPECT_TRUE(marked.settled());

  encoding_detector utf8;
  utf8.feed("1  张三  80.0\n");
  EXPECT_FALSE(utf8.settled()) << "a GBK name may still follow";
  // C0 cannot start a UTF-8 character, so this line overturns the evidence of the one before.
  utf8.feed("2  \xc0\xee\xcb\xc4  70.0\n");
  EXPECT_EQ(utf8.names(encoding::utf8), encoding::gbk);
}

// A file whose non-ASCII characters are all of two bytes in UTF-8 (C2-DF,
// then 80-BF) is always valid GBK too, each character one GBK character of
// two bytes: such a file is never UTF-8 only, so at a GBK console it is
// always taken as GBK.
TEST(encoding_detector, takes_every_file_of_two_byte_utf8_characters_for_gbk_at_a_gbk_console) {
  // Leads start at C2 because C0 and C1 could only spell ASCII in overlong form, which UTF-8
  // forbids. The counters are int, since a signed char could not hold these values.
  for (int lead = 0xC2; lead <= 0xDF; ++lead) {
    std::string file;
    for (int trail = 0x80; trail <= 0xBF; ++trail) {
      // Braces make a string of the two bytes; parentheses would mean a count and a fill
      // character. The letters on both sides keep a pair from joining its neighbour.
      file += "1 a" + std::string{static_cast<char>(lead), static_cast<char>(trail)} + "b 80\n";
    }
    EXPECT_EQ(names_encoding(file, encoding::gbk), encoding::gbk) << "lead byte " << lead;
    EXPECT_EQ(names_encoding(file, encoding::utf8), encoding::utf8) << "lead byte " << lead;
  }
}

}  // namespace

}  // namespace zado
