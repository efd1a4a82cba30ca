#include "gradefile/record_reader.h"

#include "gradefile/file_encoding.h"
#include "platform/conversion.h"
#include "text/encoding.h"

#include "text/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zado {

// Found by argument lookup, so beside `student` in the global namespace.
static bool operator==(const student& a, const student& b) {
  return a.num == b.num && a.name == b.name && a.score == b.score;
}

static std::ostream& operator<<(std::ostream& out, const student& st) {
  return out << '{' << st.num << ", \"" << st.name << "\", " << st.score << '}';
}

namespace {

TEST(dos_end_of_text, stands_where_only_white_space_follows_a_ctrl_z) {
  constexpr std::size_t npos = std::string_view::npos;
  const struct {
    const char* what;
    std::string bytes;
    std::size_t end;
  } cases[] = {
      {"at the end", "1 A 70\n\x1A", 7},
      {"followed by spaces, tabs, CR LF", "1 A 70\n\x1A \t\r\n\r\n", 7},
      {"right after a score", "1 A 70\x1A\n", 6},
      {"alone", "\x1A", 0},
      {"in the middle", "1 A 70\n\x1A\n2 B 60\n", npos},
      {"two of them: the last is the end", "1 A 70\n\x1A\x1A\n", 8},
      {"two with white space between", "\x1A \x1A ", 2},
      {"none", "1 A 70\n", npos},
      {"none, a text without a line end", "1 A 70", npos},
      {"only white space", " \r\n\t", 4},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_end_of_text(c.bytes), c.end) << c.what;
  }
}

TEST(read_grades, reads_three_fields_wherever_the_line_ends_fall) {
  const std::vector<student> ab = {{1, "A", 70}, {2, "Bob", 60.5f}};
  const struct {
    const char* name;
    std::string text;
    std::vector<student> students;
    std::size_t bad_line;
  } cases[] = {
      {"empty", "", {}, 0},
      {"only white space", " \n\t\r\n", {}, 0},
      {"appending form", "1  A     70.0\n2  Bob   60.5\n", ab, 0},
      {"rewriting form", "1  A  70.0\n2  Bob  60.5\n", ab, 0},
      {"no final line end", "1  A  70.0\n2  Bob  60.5", ab, 0},
      {"single spaces", "1 A 70\n2 Bob 60.5\n", ab, 0},
      {"tabs and line ends", "1\tA\n70.0 2\n\nBob\t60.5", ab, 0},
      {"CR LF line ends", "1  A  70.0\r\n2  Bob  60.5\r\n", ab, 0},
      {"CR line ends", "1  A  70.0\r2  Bob  60.5\r", ab, 0},
      {"cut short after the name", "1 A 70\n2 Bob", {{1, "A", 70}, {2, "Bob", 0}}, 0},
      {"cut short after the number", "1 A 70\n2\n", {{1, "A", 70}, {2, "", 0}}, 0},
      {"bad score", "1 A 70\n2 Bob sixty\n3 C 50\n", {{1, "A", 70}}, 2},
      {"bad number", "1 A 70\n\nx Bob 60\n", {{1, "A", 70}}, 3},
      {"nan score", "1 A nan\n", {}, 1},
      {"bad line after CR LF", "1 A 70\r\n2 B inf\r\n", {{1, "A", 70}}, 2},
      {"duplicates kept", "1 A 70\n1 A 70\n", {{1, "A", 70}, {1, "A", 70}}, 0},
      {"fraction in the number", "12.6 A 70\n", {{12.6, "A", 70}}, 0},
  };
  for (const auto& c : cases) {
    student_table table = {{9, "left over", 9}};
    const loaded result = read_grades(c.text, table, encoding::utf8);
    EXPECT_TRUE(result.opened) << c.name;
    EXPECT_EQ(result.bad_line, c.bad_line) << c.name;
    EXPECT_EQ(table.students(), c.students) << c.name;
  }
}

TEST(read_grades, tells_when_the_last_record_is_cut_short) {
  const struct {
    const char* text;
    bool cut_short;
  } cases[] = {
      {"", false},
      {"1 A 70\n", false},
      {"1 A 70", false},
      {"1 A 70\n2 Bob", true},
      {"1 A 70\n2 Bob \r\n", true},
      {"1 A 70\n2\n", true},
      {"1 A 70\n2 B x\n", false},  // stops at the damage, before the end
  };
  for (const auto& c : cases) {
    student_table table;
    EXPECT_EQ(read_grades(c.text, table, encoding::utf8).cut_short, c.cut_short)
        << '"' << c.text << '"';
  }
}

TEST(read_grades, keeps_every_student_and_every_name_whole) {
  std::string text;
  for (int k = 0; k < 500; ++k) {
    text += std::to_string(k) + "  S" + std::to_string(k) + "  " + std::to_string(k % 101) + ".0\n";
  }
  const std::string long_name(5000, 'n');
  text += "500 " + long_name + " 77.0\n";
  student_table table;
  EXPECT_TRUE(read_grades(text, table, encoding::utf8).whole());
  ASSERT_EQ(table.size(), 501u);
  EXPECT_EQ(table[499], (student{499, "S499", 95}));
  EXPECT_EQ(table[500].name, long_name);
}

TEST(read_grades, reads_each_number_and_score_as_parse_real_and_parse_score_do) {
  // Plain digits are read on the spot, the rest by the parsers; both ways
  // must give the same bits, and the same refusals.
  const char* const tokens[] = {"0",
                                "-0",
                                "007",
                                "9",
                                "70.0",
                                "59.95",
                                "89.9",
                                "100.0",
                                "70.",
                                ".5",
                                "-.5",
                                "70.05",
                                "1e3",
                                "+4",
                                "-5.0",
                                "1234567",
                                "123456.7",
                                "1234567.8",
                                "12345678",
                                "999999999999999",
                                "1000000000000000",
                                "2023010001",
                                "18446744073709551617",
                                "1.2.3",
                                "7x",
                                "x7",
                                "0x1A"};
  for (const char* token : tokens) {
    for (const bool as_score : {false, true}) {
      const std::string text =
          as_score ? std::string("5 A ") + token + "\n" : std::string(token) + " A 5\n";
      student_table table;
      const loaded result = read_grades(text, table, encoding::utf8);
      const std::optional<double> num = as_score ? std::optional<double>(5) : parse_real(token);
      const std::optional<float> score = as_score ? parse_score(token) : std::optional<float>(5);
      if (!num || !score) {
        EXPECT_EQ(result.bad_line, 1u) << token << (as_score ? " as score" : " as number");
        EXPECT_TRUE(table.empty()) << token;
        continue;
      }
      ASSERT_EQ(table.size(), 1u) << token;
      EXPECT_EQ(std::memcmp(&table[0].num, &*num, sizeof(double)), 0) << token;
      EXPECT_EQ(std::memcmp(&table[0].score, &*score, sizeof(float)), 0) << token;
    }
  }
}

TEST(read_grades, tells_the_line_of_a_bad_record_after_every_kind_of_line_end) {
  const struct {
    const char* text;
    std::size_t bad_line;
  } cases[] = {
      {"1 A 70\n2 B 60\n\n3 C x\n", 4},
      {"1 A 70\r\n2 B 60\r\n\r\n3 C x\r\n", 4},
      {"1 A 70\r2 B 60\r\r3 C x\r", 4},
      {"1 A 70\r\n\r2\nB\n\r\nx", 3},  // where its record begins
      {"x", 1},
      // A record spread over lines before damage that takes nothing from it.
      {"1\nA\r\n70\r\r\n y", 5},
  };
  for (const auto& c : cases) {
    student_table table;
    EXPECT_EQ(read_grades(c.text, table, encoding::utf8).bad_line, c.bad_line) << c.text;
  }
}

TEST(read_grades, decides_the_files_form_from_the_names_it_reads) {
  const std::string mark(kByteOrderMark);
  struct {
    const char* name;
    std::string text;
    std::size_t students;
    std::size_t bad_line;
    encoding at_utf8;  // the names' encoding at a UTF-8 console
    encoding at_gbk;   // and at a GBK one
    bool mark;
  } cases[] = {
      {"Notepad's UTF-8 with the mark", mark + "1  张三  70.0\r\n2  Li  60.0\r\n", 2, 0,
       encoding::utf8, encoding::utf8, true},
      {"the mark and damage on the first line", mark + "x A 70\n", 0, 1, encoding::utf8,
       encoding::utf8, true},
      // Two files with the mark, joined: the second mark is no part of its record.
      {"the mark again where a record begins", "1 A 70\n" + mark + "2 B 60\n", 2, 0, encoding::utf8,
       encoding::gbk, false},
      {"the Windows program's GBK", "1  \xd5\xc5\xc8\xfd  70.0\r\n2  Li  60.0\r\n", 2, 0,
       encoding::gbk, encoding::gbk, false},
      {"UTF-8 names", "1  张三  70.0\n2  Li  60.0\n", 2, 0, encoding::utf8, encoding::utf8, false},
      {"a GBK name valid in UTF-8 too (谢 = D0 BB)", "1  \xd0\xbb  70.0\r\n", 1, 0, encoding::utf8,
       encoding::gbk, false},
      {"a GBK name after UTF-8 ones", "1  张三  70.0\n2  \xc0\xee\xcb\xc4  60.0\n", 2, 0,
       encoding::gbk, encoding::gbk, false},
      {"GBK bytes only in a damaged record, after UTF-8 names",
       "1  张三  70.0\n2  \xc0\xee\xcb\xc4  sixty\n", 1, 2, encoding::utf8, encoding::utf8, false},
      {"a name cut inside its last UTF-8 character, then another name",
       "1  \xe5\xbc  70.0\n2  \xa0三  60.0\n", 2, 0, encoding::gbk, encoding::gbk, false},
      {"ASCII names only", "1  Li  70.0\n", 1, 0, encoding::utf8, encoding::gbk, false},
  };
  for (const auto& c : cases) {
    for (const encoding console : {encoding::utf8, encoding::gbk}) {
      student_table table;
      const loaded result = read_grades(c.text, table, console);
      EXPECT_EQ(table.size(), c.students) << c.name;
      EXPECT_EQ(result.bad_line, c.bad_line) << c.name;
      EXPECT_EQ(result.form.names, console == encoding::utf8 ? c.at_utf8 : c.at_gbk) << c.name;
      EXPECT_EQ(result.form.byte_order_mark, c.mark) << c.name;
    }
  }
}

// The start of a damaged record is in the file's encoding: the names read
// before it decide it, and where none did, its own bytes, by the same rules.
TEST(read_grades, tells_the_encoding_of_a_damaged_records_start) {
  const std::string header = "学号 姓名 成绩\n1001 张三 87\n";
  const std::string gbk_header = convert(header, encoding::utf8, encoding::gbk);
  const std::string long_header = std::string(20, '\xe5') + "\n";  // no character at all
  const struct {
    const char* name;
    std::string text;
    encoding at_utf8;  // at a UTF-8 console
    encoding at_gbk;   // and at a GBK one
  } cases[] = {
      {"a UTF-8 header first", header, encoding::utf8, encoding::utf8},
      {"a GBK header first", gbk_header, encoding::gbk, encoding::gbk},
      {"an ASCII header first", "No Name Score\n", encoding::utf8, encoding::gbk},
      {"a GBK name before a UTF-8 header", "1 \xd5\xc5\xc8\xfd 70\n" + header, encoding::gbk,
       encoding::gbk},
      {"ASCII names before a GBK header", "1 Li 70\n" + gbk_header, encoding::gbk, encoding::gbk},
      // Cut at 64 bytes inside its 22nd character: still UTF-8.
      {"a long UTF-8 header",
       [] {
         std::string t;
         for (int k = 0; k < 30; ++k) {
           t += "学";
         }
         return t + " 1\n";
       }(),
       encoding::utf8, encoding::utf8},
      {"bytes that are no character", long_header, encoding::gbk, encoding::gbk},
  };
  for (const auto& c : cases) {
    for (const encoding console : {encoding::utf8, encoding::gbk}) {
      student_table table;
      const loaded got = read_grades(c.text, table, console);
      ASSERT_NE(got.bad_line, 0u) << c.name;
      EXPECT_EQ(got.bad_start_in, console == encoding::utf8 ? c.at_utf8 : c.at_gbk) << c.name;
    }
  }
}

// Grade files as they are found: both line forms, each kind of line end,
// Chinese names, a name longer than the pieces, numbers and scores of every
// form, damage at the start, in the middle and at the end, a last record cut
// short, white space and a lone "\r" at the end.
struct file_case {
  const char* name;
  std::string text;
  std::size_t students;  // how many are read before the end or the damage
  std::size_t bad_line;
  bool cut_short;
};

std::vector<file_case> real_looking_files() {
  std::string appending;
  std::string rewriting;
  const char* const names[] = {"张三", "Li", "王小明", "Zhao", "欧阳娜娜", "B"};
  for (int k = 0; k < 12; ++k) {
    const std::string num = std::to_string(2023000101 + k);
    const std::string score = std::to_string(55 + 3 * k) + "." + std::to_string(k % 10);
    std::string name = names[k % 6];
    appending += num + "  " + name + std::string(name.size() < 4 ? 4 - name.size() : 0, ' ') +
                 "  " + score + "\n";
    rewriting += num + "  " + name + "  " + score + "\r\n";
  }
  const std::string long_name(300, 'n');
  // As a Chinese input method in full-width mode types them, and as class
  // lists align two-character names; the last record's score is full-width.
  const std::string wide =
      "1001　王五　87\n1002 王　五 90.5\n　1003　李四　　60　\r\n1004 啊　70\n1005 赵六　８７\n";
  // Full-width spaces around line ends before damage, and before a record
  // whose score is missing.
  const std::string wide_damage = "1001　王五　87\n1002 王　五 90.5　\n　1003 李四 x\n";
  const std::string wide_missing = "1 A 70　\n　1003 王五　\n1004 赵六 70\n";
  return {
      {"full-width spaces, UTF-8", wide, 4, 5, false},
      {"full-width spaces, GBK", convert(wide, encoding::utf8, encoding::gbk), 4, 5, false},
      {"full-width spaces before damage, UTF-8", wide_damage, 2, 3, false},
      {"full-width spaces before damage, GBK", convert(wide_damage, encoding::utf8, encoding::gbk),
       2, 3, false},
      {"full-width spaces before a score missing, UTF-8", wide_missing, 1, 2, false},
      {"full-width spaces before a score missing, GBK",
       convert(wide_missing, encoding::utf8, encoding::gbk), 1, 2, false},
      {"appending form", appending, 12, 0, false},
      {"rewriting form, CR LF", rewriting, 12, 0, false},
      {"CR line ends", "1 A 70.0\r2 B 60.5\r\r3 C 50\r", 3, 0, false},
      {"mixed line ends and white space", "\n\r\n 1\tA 70\r\n\r2  B\t60.5 \n\n3 C 1e1\r", 3, 0,
       false},
      {"numbers and scores of every form",
       "-0 A -5\n12.6 B 59.95\n1e3 C +4\n007 D 100\n999999999999999 E 0.5\n"
       "1000000000000000 F 1234567.8\n18446744073709551617 G 70.\n",
       7, 0, false},
      {"a long name", appending + "7 " + long_name + " 70\n" + rewriting, 25, 0, false},
      {"damage first", "x A 70\n1 B 60\n", 0, 1, false},
      {"a bad score after CR LF lines", rewriting + "\r\n9 B sixty\r\n10 C 50\r\n", 12, 14, false},
      {"a bad number after CR lines", "1 A 70\r2 B 60\r\r1e999 C 50\r", 2, 4, false},
      {"a control byte in a name",
       appending + "9 A\x01"
                   "B 60\n",
       12, 13, false},
      {"damage after a record spread over lines", "1\nA\r\n70\r\r\n y", 1, 5, false},
      {"a score missing in the middle", rewriting + "9 王五\r\n10 赵六 70\r\n11 C 60\r\n", 12, 13,
       false},
      {"a header line", "学号 姓名 成绩\r\n" + rewriting, 0, 1, false},
      {"a DOS end of text after the last line end", rewriting + "\x1A", 12, 0, false},
      {"a DOS end of text and white space", appending + "\x1A\r\n \t\n\n", 12, 0, false},
      {"a DOS end of text right after a score", "1 A 70\x1A", 1, 0, false},
      {"a DOS end of text after a name", "1 A 70\n2 " + long_name + "\x1A\r\n", 2, 0, true},
      {"a DOS end of text in the middle", appending + "\x1A\r\n2 B 60\r\n", 12, 13, false},
      {"a DOS end of text inside a record",
       "1 A 70\n2 B\x1A"
       "C 60\n",
       1, 2, false},
      {"two DOS ends of text", appending + "\x1A\x1A", 12, 13, false},
      // The record before them took its score from the next line, and the
      // look at what follows it needs the bytes after the piece.
      {"DOS ends of text after a record a field a line", "30 A\n1    0.0\r\n\x1A\x1A", 1, 2, false},
      {"cut short after the name", appending + "9 " + long_name, 13, 0, true},
      {"cut short after the number", rewriting + "9\r\n", 13, 0, true},
      {"white space and a lone CR at the end", appending + " \t\r\n\r", 12, 0, false},
      {"a byte-order mark first", std::string(kByteOrderMark) + rewriting, 12, 0, false},
      // The mark after a record, where the next begins, is no part of that record's score.
      // Between a record whose score was on a later line and damage: the
      // look at the damage starts where its record begins, whichever piece
      // took the marks and spaces before it.
      {"marks and full-width spaces before damage",
       "1 A\n2\r\xe3\x80\x80" + std::string(kByteOrderMark) + "\r\rx 3\n", 0, 1, false},
      {"a byte-order mark where a damaged record begins",
       "1001 张三 87.0\r\n" + std::string(kByteOrderMark) + "10rr 90\n", 1, 2, false},
      {"the byte-order mark alone", std::string(kByteOrderMark), 0, 0, false},
      {"the mark's first two bytes", "\xEF\xBB", 0, 1, false},
      {"GBK names", "1  \xd5\xc5\xc8\xfd  70.0\r\n2  \xc0\xee  60.0\r\n", 2, 0, false},
      {"nothing but white space", " \r\n\t\r", 0, 0, false},
      {"empty", "", 0, 0, false},
  };
}

// The text of `text`, at most `most` bytes a call, as a pipe gives them.
byte_source trickle(const std::string& text, std::size_t most) {
  return [&text, most, at = std::size_t{0}](char* to, std::size_t room) mutable {
    const std::size_t n = std::min({room, most, text.size() - at});
    std::memcpy(to, text.data() + at, n);
    at += n;
    return n;
  };
}

TEST(read_pieces, reads_the_same_whatever_the_size_of_the_pieces) {
  for (const file_case& c : real_looking_files()) {
    student_table whole;
    const loaded expected = read_grades(c.text, whole, encoding::utf8);
    ASSERT_EQ(whole.size(), c.students) << c.name;
    ASSERT_EQ(expected.bad_line, c.bad_line) << c.name;
    ASSERT_EQ(expected.cut_short, c.cut_short) << c.name;
    // Pieces of 1 byte and up end at every byte of the file, and a source
    // that gives a few bytes a call ends them there too once they have grown.
    for (std::size_t piece = 1; piece <= 40; ++piece) {
      for (const std::size_t most : {std::size_t{1}, std::size_t{3}, piece}) {
        student_table table = {{9, "left over", 9}};
        const loaded got = read_pieces(trickle(c.text, most), piece, table, encoding::utf8);
        const std::string where = std::string(c.name) + ", pieces of " + std::to_string(piece) +
                                  ", " + std::to_string(most) + " bytes a read";
        ASSERT_TRUE(got.opened) << where;
        ASSERT_EQ(got.bad_line, expected.bad_line) << where;
        ASSERT_EQ(got.cut_short, expected.cut_short) << where;
        ASSERT_EQ(got.bad_start, expected.bad_start) << where;
        ASSERT_EQ(table.students(), whole.students()) << where;
        ASSERT_EQ(got.form.names, expected.form.names) << where;
        ASSERT_EQ(got.form.byte_order_mark, expected.form.byte_order_mark) << where;
      }
    }
  }
}

TEST(read_grades, tells_damage_where_its_record_begins_and_what_stands_there) {
  const std::string ab = "1 A 70\n2 B 60\n";
  const std::string long_number(100, '9');
  const struct {
    const char* name;
    std::string text;
    std::size_t students;  // read before the damage
    std::size_t bad_line;
    std::string bad_start;
  } cases[] = {
      {"a record spread over lines", "1003\n1004 赵六 70\n", 0, 1, "1003"},
      // 王五's score is missing: it took 1004 for it, and 赵六 cannot be a number.
      {"a score missing", ab + "1003 王五\n1004 赵六 70\n", 2, 3, "1003"},
      {"a score missing, CR LF", "1 A 70\r\n1003 王五\r\n\r\n1004 赵六 70\r\n", 1, 2, "1003"},
      {"the number on a line of its own", ab + "\n1003\n王五\n1004 赵六 70\n", 2, 4, "1003"},
      {"a name and score on the next line", ab + "3\nC 60 x\n", 3, 4, "x"},
      {"a header line", "学号 姓名 成绩\n" + ab, 0, 1, "学号"},
      {"a bad score", ab + "3  C  sixty\n", 2, 3, "3"},
      {"a control byte at the start", ab + "\x01\x02 C 60\n", 2, 3, "\x01\x02"},
      {"a long first word", ab + long_number + "x C 60\n", 2, 3, long_number.substr(0, 64)},
      // Full-width spaces (U+3000) after a record and before the next, which
      // separate like white space.
      {"full-width spaces around a line end",
       "1 A 70\xe3\x80\x80\n\xe3\x80\x80"
       "2\xe3\x80\x80"
       "B x\n",
       1, 2, "2"},
      {"a full-width space after the score, then a score missing",
       "1 A 70\xe3\x80\x80\n1003 \xe7\x8e\x8b\xe4\xba\x94\n1004 \xe8\xb5\xb5 70\n", 1, 2, "1003"},
  };
  for (const auto& c : cases) {
    student_table table;
    const loaded result = read_grades(c.text, table, encoding::utf8);
    EXPECT_EQ(result.bad_line, c.bad_line) << c.name;
    EXPECT_EQ(result.bad_start, c.bad_start) << c.name;
    EXPECT_EQ(table.size(), c.students) << c.name;
  }
  // A record spread over lines that reads whole reads as ever.
  student_table table;
  ASSERT_TRUE(read_grades(ab + "3 C\n60\n4\nD\n50\n", table, encoding::utf8).whole());
  EXPECT_EQ(table.students(),
            (std::vector<student>{{1, "A", 70}, {2, "B", 60}, {3, "C", 60}, {4, "D", 50}}));
}

// A C1 control character (U+0080-U+009F, C2 80 to C2 9F) in a name makes
// its record unreadable where the file is UTF-8, as a control byte does; in
// GBK those bytes are characters.
// The names are scanned as UTF-8 from the mark on, or once a name of three
// bytes suggests it; a later name that is not UTF-8 overturns that, and
// every record reads as it would in either encoding: a GBK full-width space
// still separates (王五　87), a UTF-8 name's A1 A1 tails do not (丁䡡), and a
// C1 control is damage only where the names stay UTF-8. Whole and in pieces
// of 1 to 24 bytes.
TEST(read_pieces, reads_alike_after_the_names_look_utf8_and_after_they_turn_out_not) {
  const std::string gbk_wang_wu = "\xcd\xf5\xce\xe5";  // 王五 in GBK
  const struct {
    const char* what;
    std::string text;
    std::vector<student> students;
    encoding names;
    bool names_valid;
    std::size_t bad_line;
  } cases[] = {
      {"UTF-8, A1 A1 as tails",
       "1 王五 80\n2 胡䡡 70\n3 丁䡡 60\n",
       {{1, "王五", 80}, {2, "胡䡡", 70}, {3, "丁䡡", 60}},
       encoding::utf8,
       true,
       0},
      {"UTF-8, then GBK names with full-width spaces",
       "1 王五 80\n2 " + gbk_wang_wu + "\xa1\xa1" +
           "87\n3 \xcd\xf5\xa1\xa1\xce\xe5 60\n4 丁䡡 50\n",
       {{1, "王五", 80},
        {2, gbk_wang_wu, 87},
        {3, "\xcd\xf5\xa1\xa1\xce\xe5", 60},
        {4, "丁䡡", 50}},
       encoding::gbk,
       false,
       0},
      {"UTF-8, then A1 A1 after ASCII",
       "1 王五 80\n2 AB\xa1\xa1"
       "80\n",
       {{1, "王五", 80}, {2, "AB", 80}},
       encoding::utf8,
       true,
       0},
      {"the mark, then a GBK name",
       "\xef\xbb\xbf"
       "1 王五 80\n2 " +
           gbk_wang_wu +
           "\xa1\xa1"
           "87\n3 李四 70\n",
       {{1, "王五", 80}, {2, gbk_wang_wu, 87}, {3, "李四", 70}},
       encoding::utf8,
       false,
       0},
      {"UTF-8, then a C1 control",
       "1 王五 80\n2 A\xc2\x85 70\n3 C 60\n",
       {{1, "王五", 80}},
       encoding::utf8,
       true,
       2},
      {"the mark, then a C1 control",
       "\xef\xbb\xbf"
       "1 A 80\n2 \xc2\x85 70\n",
       {{1, "A", 80}},
       encoding::utf8,
       true,
       2},
      {"UTF-8, a C1 control, then GBK",
       "1 王五 80\n2 A\xc2\x85 70\n3 " + gbk_wang_wu + " 60\n",
       {{1, "王五", 80}, {2, "A\xc2\x85", 70}, {3, gbk_wang_wu, 60}},
       encoding::gbk,
       false,
       0},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 1; piece <= 25; ++piece) {
      student_table table;
      const loaded got = piece == 25
                             ? read_grades(c.text, table, encoding::utf8)
                             : read_pieces(trickle(c.text, piece), piece, table, encoding::utf8);
      const std::string where = std::string(c.what) + ", pieces of " + std::to_string(piece);
      EXPECT_EQ(std::vector<student>(table.begin(), table.end()), c.students) << where;
      EXPECT_EQ(got.form.names, c.names) << where;
      EXPECT_EQ(got.form.names_valid, c.names_valid) << where;
      EXPECT_EQ(got.bad_line, c.bad_line) << where;
    }
  }
}

TEST(read_pieces, tells_a_c1_control_in_a_utf8_name_as_damage) {
  const struct {
    const char* name;
    std::string text;
    encoding console;
    std::size_t bad_line;
    std::string bad_start;
    std::size_t students;
  } cases[] = {
      {"UTF-8", "1001 张三 87\n\n1002 李\xc2\x85四 88\n1003 王五 90\n", encoding::utf8, 3, "1002",
       1},
      {"UTF-8 at a GBK console", "1001 张三 87\n1002 李\xc2\x85四 88\n", encoding::gbk, 2, "1002",
       1},
      {"GBK", "1001 \xd5\xc5\xc8\xfd 87\n1002 \xc2\x80 88\n", encoding::utf8, 0, "", 2},
      {"two-byte names, taken as UTF-8 at a UTF-8 console", "1 Jos\xc3\xa9 70\n2 \xc2\x9f 60\n",
       encoding::utf8, 2, "2", 1},
      {"two-byte names, taken as GBK at a GBK console", "1 Jos\xc3\xa9 70\n2 \xc2\x9f 60\n",
       encoding::gbk, 0, "", 2},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      student_table table;
      const loaded got = read_pieces(trickle(c.text, piece), piece, table, c.console);
      EXPECT_EQ(got.bad_line, c.bad_line) << c.name << ", pieces of " << piece;
      EXPECT_EQ(got.bad_start, c.bad_start) << c.name << ", pieces of " << piece;
      EXPECT_EQ(table.size(), c.students) << c.name << ", pieces of " << piece;
    }
  }
}

// Damage is blamed on the record that is damaged. A record that took its
// score from a later line than its name is the damaged one only where that
// score begins a record that reads whole (it is the next record's number);
// otherwise it is a record written a field a line, and the damage is the
// next one's. Each file in UTF-8 and as its GBK twin, read whole and in
// pieces of every size, with the line and start told and the students shown.
TEST(read_pieces, blames_the_record_that_is_damaged) {
  const std::string mark(kByteOrderMark);
  const struct {
    const char* name;
    std::string text;
    std::size_t bad_line;
    std::string bad_start;
    std::vector<double> shown;  // the numbers of the students read
  } cases[] = {
      {"a field a line, the third record damaged",
       "1001\n张三\n87\n1002\n李四\n88\n1003\n王五\nabc\n",
       7,
       "1003",
       {1001, 1002}},
      {"the score on the next line, then a bad score",
       "1001 张三\n87\n1002 李四 abc\n",
       3,
       "1002",
       {1001}},
      {"the score on the next line, then a control byte",
       "1001 张三\n87\n1002 李\x01四 88\n",
       3,
       "1002",
       {1001}},
      {"the score on the next line, then a score too large",
       "1001 张三\n87\n1002 李四 1e999\n",
       3,
       "1002",
       {1001}},
      {"a score missing: it took the next number", "1003 王五\n1004 赵六 70\n", 1, "1003", {}},
      {"a score missing before a record a field a line",
       "1003 王五\n1004\n赵六\n70\n",
       1,
       "1003",
       {}},
      {"the score alone on the next line, then damage", "1001 张三\n87\nabc\n", 3, "abc", {1001}},
      {"the next record cut short is no record that reads whole",
       "1003 王五\n1004 赵六",
       2,
       "赵六",
       {1003}},
      {"a byte-order mark where a record begins, and damage after it",
       "1001 张三 87\n" + mark + "1002 李四 88\n" + mark + "x 王五 70\n",
       3,
       "x",
       {1001, 1002}},
      {"a byte-order mark alone on a line",
       "1001 张三 87\n" + mark + "\n1002 李四 88\n",
       0,
       "",
       {1001, 1002}},
  };
  for (const auto& c : cases) {
    for (const encoding file : {encoding::utf8, encoding::gbk}) {
      // The GBK twin keeps the marks, which are not GBK text.
      std::string text;
      for (std::size_t from = 0; from < c.text.size();) {
        const std::size_t at = std::min(c.text.find(mark, from), c.text.size());
        text += convert(c.text.substr(from, at - from), encoding::utf8, file);
        if (at < c.text.size()) {
          text += mark;
        }
        from = at + (at < c.text.size() ? mark.size() : 0);
      }
      const std::string start = convert(c.bad_start, encoding::utf8, file);
      const std::string where =
          std::string(c.name) + (file == encoding::utf8 ? ", UTF-8" : ", GBK");
      const auto expect = [&](const loaded& got, const student_table& table,
                              const std::string& how) {
        EXPECT_EQ(got.bad_line, c.bad_line) << where << how;
        EXPECT_EQ(got.bad_start, start) << where << how;
        std::vector<double> shown;
        for (const student& st : table.students()) {
          shown.push_back(st.num);
        }
        EXPECT_EQ(shown, c.shown) << where << how;
      };
      student_table whole;
      expect(read_grades(text, whole, encoding::utf8), whole, "");
      for (std::size_t piece = 1; piece <= 24; ++piece) {
        for (const std::size_t most : {std::size_t{1}, piece}) {
          student_table table;
          expect(read_pieces(trickle(text, most), piece, table, encoding::utf8), table,
                 ", pieces of " + std::to_string(piece) + ", " + std::to_string(most) +
                     " bytes a read");
        }
      }
    }
  }
}

// Notepad's "Unicode": a byte-order mark of either order, however the file is
// handed over, and nothing of it read. The mark counts only at the start.
TEST(read_pieces, tells_a_utf16_file_by_its_mark) {
  const struct {
    std::string text;
    bool utf16;
  } cases[] = {
      {std::string("\xFF\xFE"
                   "1\0 \0A\0 \0"
                   "7\0"
                   "0\0\r\0\n\0",
                   18),
       true},
      {std::string("\xFE\xFF\0"
                   "1\0 \0A\0 \0"
                   "7\0"
                   "0\0\r\0\n",
                   18),
       true},
      {"\xFF\xFE", true},
      {"\xFF", false},
      {" \xFF\xFE", false},
      {"1 A 70\n", false},
  };
  for (const auto& c : cases) {
    for (const std::size_t most : {std::size_t{1}, std::size_t{1} << 10}) {
      student_table table = {{9, "left over", 9}};
      const loaded got = read_pieces(trickle(c.text, most), most, table, encoding::utf8);
      EXPECT_EQ(got.utf16, c.utf16) << c.text.size() << " bytes, " << most << " a read";
      if (c.utf16) {
        EXPECT_FALSE(got.whole());
        EXPECT_TRUE(table.empty());
      }
    }
    student_table table;
    EXPECT_EQ(read_grades(c.text, table, encoding::utf8).utf16, c.utf16)
        << c.text.size() << " bytes";
  }
}

TEST(read_pieces, holds_a_record_longer_than_a_piece_whole) {
  const std::string name(100000, 'n');
  const std::string text = "1 A 70\n2 " + name + " 80\n3 C 90";
  student_table table;
  ASSERT_TRUE(read_pieces(trickle(text, 1 << 20), 16, table, encoding::utf8).whole());
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1], (student{2, name, 80}));
  EXPECT_EQ(table[2], (student{3, "C", 90}));
}

}  // namespace

}  // namespace zado
