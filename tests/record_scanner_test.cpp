#include "gradefile/record_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/conversion.h"
#include "text/encoding.h"

namespace zado {

namespace {

using kind = scanned::kind;

const char* kind_name(kind k) {
  return k == kind::record ? "record" : k == kind::need_more ? "need more" : "unreadable";
}

TEST(scan_record, reads_every_kind_of_field) {
  const struct {
    const char* text;
    double num;
    const char* name;
    float score;
    std::size_t at;  // where the record's last field ends
  } cases[] = {
      {"2023010001  张三  87.5\n", 2023010001, "张三", 87.5f, 24},
      {" \r\n\t1\tA\v70\f", 1, "A", 70, 10},
      {"-0 A -5 ", -0.0, "A", -5, 7},
      {"12.6 B 59.95\n", 12.6, "B", 59.95f, 12},
      {"1e3 C +4\n", 1000, "C", 4, 8},
      {"007 D 100\n", 7, "D", 100, 9},
      {"1000000000000000 E 1234567.8\n", 1e15, "E", 1234567.8f, 28},
      {"18446744073709551617 F 70.\n", 18446744073709551617.0, "F", 70, 26},
      {"5 nan 1e1\n", 5, "nan", 10, 9},
      {"5 A 70 6 B 80\n", 5, "A", 70, 6},  // one record at a time, lines or not
  };
  for (const auto& c : cases) {
    for (const bool last : {false, true}) {
      const scanned got = scan_record(c.text, last);
      ASSERT_EQ(got.what, kind::record) << c.text << " gave " << kind_name(got.what);
      EXPECT_EQ(got.st.num, c.num) << c.text;
      EXPECT_EQ(got.st.name, c.name) << c.text;
      EXPECT_EQ(got.st.score, c.score) << c.text;
      EXPECT_EQ(got.at, c.at) << c.text;
      EXPECT_FALSE(got.cut_short) << c.text;
    }
  }
}

TEST(scan_record, tells_where_an_unreadable_field_starts) {
  const struct {
    const char* text;
    bool last;
    std::size_t at;
  } cases[] = {
      {"x A 70\n", true, 0},
      {"  1 A sixty\n", true, 6},
      {"nan A 70\n", true, 0},
      {"1e999 A 70\n", true, 0},
      {"1 A inf\n", true, 4},
      {"1 A 1e39\n", true, 4},  // too large for a score, though not for a number
      {"1 A\x01"
       "B 70\n",
       true, 2},
      {"1 \x7F 70\n", true, 2},
      {"1 A 7x", true, 4},
      // Known to be unreadable before the record ends, so without more text.
      {"x A", false, 0},
      {"1 A\x01", false, 2},
      {"1 A sixty ", false, 4},
  };
  for (const auto& c : cases) {
    const scanned got = scan_record(c.text, c.last);
    ASSERT_EQ(got.what, kind::unreadable) << c.text << " gave " << kind_name(got.what);
    EXPECT_EQ(got.at, c.at) << c.text;
  }
}

// The reader blames the record before an unreadable one where that record
// took its score from a later line than its name.
TEST(score_on_later_line, is_told_by_a_line_end_between_name_and_score) {
  const struct {
    const char* record;
    bool later;
  } cases[] = {
      {"1003 王五 80", false},
      {"1003 王五\n1004", true},  // took the next record's number
      {"1003 王五\r\n\r\n 80", true},
      {"1003 王五\r80 \n", true},
      {"1003 王五 \t\v\f80", false},  // no line end, however wide
      {"1003\n王五 80\n\n", false},   // the name on a line of its own only
      {"7\nG\n8.0", true},
      // Full-width spaces around the score, and after the record (the white
      // space the reader hands over with it), in UTF-8 and in GBK.
      {"1003 \xe6\x9d\x8e\xe3\x80\x80\xe5\x9b\x9b 60.5\n\xe3\x80\x80", false},
      {"1003\xe3\x80\x80\xe7\x8e\x8b\xe4\xba\x94\xe3\x80\x80"
       "80\xe3\x80\x80",
       false},
      {"1003 \xcd\xf5\xce\xe5\xa1\xa1"
       "80\n\xa1\xa1",
       false},
      {"1003 \xe7\x8e\x8b\xe4\xba\x94\n\xe3\x80\x80"
       "80",
       true},
      {"1003 \xcd\xf5\xce\xe5\r\n\xa1\xa1"
       "80 ",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score_on_later_line(c.record), c.later) << c.record;
    // The scanner takes each of them for one whole record.
    const scanned got = scan_record(c.record, true);
    EXPECT_EQ(got.what, kind::record) << c.record;
    EXPECT_FALSE(got.cut_short) << c.record;
  }
}

// A record is whole only once its score is followed by white space, or by
// the end of the file: before that, any piece may go on with it.
TEST(scan_record, needs_more_until_a_record_is_known_to_be_whole) {
  const char* const records[] = {"2023010001  张三  87.5\r\n", "12.6\tB\t59.95\n", "1e3 C 1e1\n",
                                 "\r\n  7 D 70.\r", "-0 E -5\n",
                                 // 1001　王　五　87, in UTF-8 and in GBK
                                 "1001\xe3\x80\x80\xe7\x8e\x8b\xe3\x80\x80\xe4\xba\x94\xe3\x80\x80"
                                 "87\r\n",
                                 "1001\xa1\xa1\xcd\xf5\xa1\xa1\xce\xe5\xa1\xa1"
                                 "87\r\n"};
  for (const std::string record : records) {
    const std::size_t start = record.find_first_not_of(" \t\r\n");
    const std::size_t end = record.find_last_not_of(" \t\r\n") + 1;
    for (std::size_t size = 0; size <= end; ++size) {
      const std::string piece = record.substr(0, size);
      const scanned got = scan_record(piece, false);
      ASSERT_EQ(got.what, kind::need_more) << '"' << piece << "\" gave " << kind_name(got.what);
      EXPECT_EQ(got.at, std::min(size, start)) << '"' << piece << '"';
    }
    EXPECT_EQ(scan_record(record.substr(0, end + 1), false).what, kind::record) << record;
  }
}

TEST(scan_record, takes_a_record_cut_short_where_the_file_ends) {
  const struct {
    const char* text;
    double num;
    const char* name;
    std::size_t at;
  } cases[] = {
      {"12", 12, "", 2},
      {" 12 \r\n", 12, "", 6},
      {"12 Bob", 12, "Bob", 6},
      {"12 Bob \n", 12, "Bob", 8},
  };
  for (const auto& c : cases) {
    const scanned got = scan_record(c.text, true);
    ASSERT_EQ(got.what, kind::record) << c.text << " gave " << kind_name(got.what);
    EXPECT_TRUE(got.cut_short) << c.text;
    EXPECT_EQ(got.st.num, c.num) << c.text;
    EXPECT_EQ(got.st.name, c.name) << c.text;
    EXPECT_EQ(got.st.score, 0) << c.text;
    EXPECT_EQ(got.at, c.at) << c.text;
    EXPECT_EQ(scan_record(c.text, false).what, kind::need_more) << c.text;
  }
  // At the end of the file, nothing but white space is no record at all.
  for (const char* rest : {"", " \r\n\t"}) {
    const scanned got = scan_record(rest, true);
    EXPECT_EQ(got.what, kind::need_more) << '"' << rest << '"';
    EXPECT_EQ(got.at, std::string_view(rest).size()) << '"' << rest << '"';
  }
}

// The full-width space a Chinese input method types (U+3000: E3 80 80 in a
// UTF-8 file, A1 A1 in a GBK one) separates fields where it stands beside a
// number or at the start or end of a line; between two other characters it
// is part of the name, as class lists align two-character names.
TEST(scan_record, takes_a_full_width_space_beside_a_number_or_at_a_line_end_as_white_space) {
  const struct {
    const char* text;  // in UTF-8; read in UTF-8 and in GBK
    double num;
    const char* name;
    float score;
  } cases[] = {
      {"1001　王五　87\n", 1001, "王五", 87},
      {"　1001　　王五　　87　\r\n", 1001, "王五", 87},
      {"1001 王　五 87\n", 1001, "王　五", 87},
      {"1001　王　五　87\n", 1001, "王　五", 87},
      {"1001\t王　五　\t87\n", 1001, "王　五", 87},
      {"1001 欧阳　娜娜　1e1\n", 1001, "欧阳　娜娜", 10},
      {"1001 王五　-5 1002 李四 60\n", 1001, "王五", -5},
      {"1001 啊　70\n", 1001, "啊", 70},  // in GBK B0 A1, then A1 A1
      {"1001 王５　Ａ 70\n", 1001, "王５　Ａ", 70},
  };
  for (const auto& c : cases) {
    for (const encoding enc : {encoding::utf8, encoding::gbk}) {
      const std::string text = convert(c.text, encoding::utf8, enc);
      const std::string where = std::string(c.text) + (enc == encoding::gbk ? " in GBK" : "");
      for (const bool last : {false, true}) {
        const scanned got = scan_record(text, last);
        ASSERT_EQ(got.what, kind::record) << where << " gave " << kind_name(got.what);
        EXPECT_EQ(got.st.num, c.num) << where;
        EXPECT_EQ(convert(got.st.name, enc, encoding::utf8), c.name) << where;
        EXPECT_EQ(got.st.score, c.score) << where;
        EXPECT_FALSE(got.cut_short) << where;
      }
    }
  }
  // Full-width digits in the file are no number; a full-width space beside
  // them still ends the name, so the record is unreadable rather than a name
  // that takes the next line's number for its score.
  for (const char* text : {"1001 王五　８７\n1002 李四 60\n", "1001 王五 ８７\n"}) {
    for (const encoding enc : {encoding::utf8, encoding::gbk}) {
      const std::string bytes = convert(text, encoding::utf8, enc);
      const scanned got = scan_record(bytes, true);
      ASSERT_EQ(got.what, kind::unreadable) << text << " gave " << kind_name(got.what);
      EXPECT_EQ(bytes.substr(got.at, 2), convert("８", encoding::utf8, enc).substr(0, 2)) << text;
    }
  }
}

// A1 A1 is also the tail of UTF-8 characters (䡡 is E4 A1 A1), and A1 the
// second byte of GBK characters (啊 is B0 A1): it is a full-width space only
// where a GBK character begins and the name read as UTF-8 does not run on
// over it.
TEST(scan_record, takes_no_utf8_tail_or_gbk_second_byte_for_a_full_width_space) {
  const struct {
    const char* text;
    const char* name;
    float score;
  } cases[] = {
      {"1 \xe4\xa1\xa1 70\n", "\xe4\xa1\xa1", 70},                          // 䡡
      {"1 \xe4\xb8\xad\xe4\xa1\xa1 70\n", "\xe4\xb8\xad\xe4\xa1\xa1", 70},  // 中䡡
      {"1 \xe4\xa1\xa1\xe4\xa1\xa1 70\n", "\xe4\xa1\xa1\xe4\xa1\xa1", 70},  // 䡡䡡
      {"1 \xe8\x83\xa1\xe8\x83\xa1 70\n", "\xe8\x83\xa1\xe8\x83\xa1", 70},  // 胡胡
      {"1 \xb0\xa1\xb0\xa1 70\n", "\xb0\xa1\xb0\xa1", 70},                  // 啊啊
      {"1 \xb0\xa1\xa1\xa1\xb0\xa1 70\n", "\xb0\xa1\xa1\xa1\xb0\xa1", 70},  // 啊　啊
      {"1 \xb0\xa1\xa1\xa1"
       "70\n",
       "\xb0\xa1", 70},  // 啊　70
      {"1 \xce\xe5\xa1\xa1"
       "70\n",
       "\xce\xe5", 70},  // 五　70: E5 A1 A1 would be UTF-8, but CE E5 is none
  };
  for (const auto& c : cases) {
    const scanned got = scan_record(c.text, true);
    ASSERT_EQ(got.what, kind::record) << c.text << " gave " << kind_name(got.what);
    EXPECT_EQ(got.st.name, c.name) << c.text;
    EXPECT_EQ(got.st.score, c.score) << c.text;
  }
}

// Told that the names are UTF-8, the scanner checks each name on its way
// and finds what it finds without: for UTF-8 names, with or without
// full-width spaces; for GBK names and names of both, which send it back to
// the walk in either encoding; and for every piece of them, cut anywhere.
TEST(scan_utf8_record, finds_what_scan_record_finds_and_tells_a_valid_utf8_name) {
  const struct {
    const char* text;
    bool name_utf8;  // the name is told valid UTF-8, read whole
  } cases[] = {
      {"2023010001  张三  87.5\n", true},
      {"1 Emma_Smith 70\n", true},
      {"1 \xe8\x83\xa1\xe4\xa1\xa1\xe4\xa1\xa1 70\n", true},  // 胡䡡䡡: A1 A1 as tails
      {"1 \xe3\x80\x87\xe3\x81\x82 70\n", true},              // 〇あ: E3 leads, no space
      {"1 Jos\xc3\xa9 \xf0\x9f\x98\x80 70\n", true},          // é, and 😀 as the score
      {"1001　王五　87\n", false},                            // a full-width space ends it
      {"1001 王　五 87\n", false},                            // or is the name's own
      {"1001 王五　８７\n", false},                           // unreadable
      {"1 \xcd\xf5\xa1\xa1\xce\xe5 80\n", false},             // 王　五 in GBK
      {"1 \xcd\xf5\xce\xe5\xa1\xa1"
       "87\n",
       false},  // 王五　87 in GBK
      {"1 \xe7\x8e\x8b\xa1\xa1"
       "80\n",
       false},                                    // 王 in UTF-8, A1 A1, 80
      {"1 \xe4\xb8\x81\xe4\xa1\xa1 80\n", true},  // 丁䡡, A1 A1 where GBK begins one
      {"1 A\xc2\x85 70\n", false},                // a C1 control
      {"1 A\x01 70\n", false},                    // a control byte
      {"1 \xe7\x8e", false},                      // cut short at the end
      {"1 \xe7\x8e\x8b\xe3\x80", false},
  };
  for (const auto& c : cases) {
    const std::string_view text = c.text;
    for (std::size_t size = 0; size <= text.size(); ++size) {
      const std::string_view piece = text.substr(0, size);
      for (const bool last : {false, true}) {
        const scanned told = scan_utf8_record(piece, last);
        const scanned without = scan_record(piece, last);
        const std::string where = std::string(piece) + (last ? " (last)" : "");
        ASSERT_EQ(told.what, without.what) << where << " gave " << kind_name(told.what);
        EXPECT_EQ(told.at, without.at) << where;
        EXPECT_FALSE(without.name_utf8) << where;
        if (told.what == kind::record) {
          EXPECT_EQ(told.st.num, without.st.num) << where;
          EXPECT_EQ(told.st.name, without.st.name) << where;
          EXPECT_EQ(told.st.score, without.st.score) << where;
          EXPECT_EQ(told.cut_short, without.cut_short) << where;
          if (size == text.size()) {
            EXPECT_EQ(told.name_utf8, c.name_utf8) << where;
          }
        }
      }
    }
  }
}

}  // namespace

}  // namespace zado
