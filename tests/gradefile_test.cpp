#include "gradefile.h"

#include "harness.h"
#include "numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Found by argument lookup, so beside `student` in the global namespace.
static bool operator==(const student& a, const student& b) {
  return a.num == b.num && a.name == b.name && a.score == b.score;
}

static std::ostream& operator<<(std::ostream& out, const student& st) {
  return out << '{' << st.num << ", \"" << st.name << "\", " << st.score << '}';
}

namespace {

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
    std::vector<student> table = {{9, "left over", 9}};
    const loaded result = read_grades(c.text, table);
    EXPECT_TRUE(result.opened) << c.name;
    EXPECT_EQ(result.bad_line, c.bad_line) << c.name;
    EXPECT_EQ(table, c.students) << c.name;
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
    std::vector<student> table;
    EXPECT_EQ(read_grades(c.text, table).cut_short, c.cut_short) << '"' << c.text << '"';
  }
}

TEST(read_grades, keeps_every_student_and_every_name_whole) {
  std::string text;
  for (int k = 0; k < 500; ++k) {
    text += std::to_string(k) + "  S" + std::to_string(k) + "  " + std::to_string(k % 101) + ".0\n";
  }
  const std::string long_name(5000, 'n');
  text += "500 " + long_name + " 77.0\n";
  std::vector<student> table;
  EXPECT_TRUE(read_grades(text, table).whole());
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
      std::vector<student> table;
      const loaded result = read_grades(text, table);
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
      {"1 A 70\r\n\r2\nB\n\r\nx", 6},
      {"x", 1},
      {"1\nA\r\n70\r\r\n y", 5},
  };
  for (const auto& c : cases) {
    std::vector<student> table;
    EXPECT_EQ(read_grades(c.text, table).bad_line, c.bad_line) << c.text;
  }
}

// Runs each test in a fresh empty directory, so "a.txt" is the test's own.
class in_scratch_dir : public testing::Test {
 protected:
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  harness::current_scratch_dir here_{"gradefile"};
};

using load_test = in_scratch_dir;

TEST_F(load_test, reports_a_file_it_cannot_open_or_read) {
  s = {{1, "stale", 1}};
  EXPECT_FALSE(load().opened) << "no file";
  EXPECT_TRUE(s.empty());
  fs::create_directory("a.txt");
  EXPECT_FALSE(load().opened) << "a directory";
}

TEST_F(load_test, fills_the_table_afresh) {
  write("a.txt", "1  A  70.0\n2  B  60.0\n");
  ASSERT_TRUE(load().whole());
  write("a.txt", "3  C  50.0\n");
  ASSERT_TRUE(load().whole());
  EXPECT_EQ(s, (std::vector<student>{{3, "C", 50}}));
}

TEST_F(load_test, finds_the_first_student_of_a_number_or_name) {
  write("a.txt", "12.6 Li 70\n5 Wu 80\n5 Li 90\n");
  ASSERT_TRUE(load().whole());
  EXPECT_EQ(findnum(5), 1u);
  EXPECT_EQ(findname("Li"), 0u);
  EXPECT_EQ(findnum(12.6), 0u);
  EXPECT_EQ(findnum(13), std::nullopt);
  EXPECT_EQ(findname("L"), std::nullopt);
  EXPECT_EQ(findname("li"), std::nullopt);

  // Once written, the number is 13, and only 13 finds it.
  ASSERT_EQ(save(), saved::ok);
  ASSERT_TRUE(load().whole());
  EXPECT_EQ(findnum(13), 0u);
  EXPECT_EQ(findnum(12.6), std::nullopt);
}

// The file is read a piece of 1 MiB at a time: a record, a line end or a
// name may straddle the pieces' border, at any byte.
TEST_F(load_test, reads_records_across_the_pieces_of_a_large_file) {
  const std::string long_name(3 << 19, 'n');  // longer than a piece
  for (const char* end : {"\r\n", "\n", "\r"}) {
    // A record is about 25 bytes: with "\r\n", the border falls on each of
    // its bytes once, and between the "\r" and the "\n".
    const int shifts = end[1] == '\n' ? 26 : 6;
    for (int shift = 0; shift < shifts; ++shift) {
      std::string text(static_cast<std::size_t>(shift), ' ');
      for (int k = 0; text.size() < (1u << 20) + 64; ++k) {
        text += std::to_string(2023000000 + k) + "  S" + std::to_string(k % 97) + "  " +
                std::to_string(k % 101) + ".5" + end;
      }
      text += "7 " + long_name + " 70" + end;
      // Reading stops at the unreadable record and tells its line, counted
      // across the borders.
      const std::string damaged = text + "9 B x" + end + "10 C 50" + end;
      write("a.txt", damaged);
      std::vector<student> expected;
      const std::size_t bad_line = read_grades(damaged, expected).bad_line;
      ASSERT_GT(bad_line, 40000u);
      const loaded result = load();
      ASSERT_EQ(result.bad_line, bad_line) << "shift " << shift << ", line end " << end[0] + 0;
      ASSERT_EQ(s, expected) << "shift " << shift << ", line end " << end[0] + 0;
      if (shift == 0) {
        // A last record cut short after a name longer than a piece.
        write("a.txt", text + "8 " + long_name);
        ASSERT_TRUE(load().whole());
        ASSERT_EQ(s.size(), expected.size() + 1);
        EXPECT_EQ(s.back(), (student{8, long_name, 0}));
      }
    }
  }
}

// Loaded names are kept in blocks of their own: short names fill a block and
// go on in the next, a long one gets a block of its own, and the short ones
// after it go on where they were.
TEST_F(load_test, keeps_every_name_whole_across_the_blocks_of_names) {
  std::string text;
  for (int k = 0; k < 30000; ++k) {
    const std::size_t size = k == 100    ? 20000
                             : k == 101  ? 70000
                             : k == 9000 ? 1u << 17
                                         : 1u + static_cast<unsigned>(k) % 23;
    text += std::to_string(k) + " " + std::string(size, static_cast<char>('a' + k % 26)) + " 60\n";
  }
  text += "30000";  // cut short: an empty name last
  write("a.txt", text);
  std::vector<student> expected;
  ASSERT_TRUE(read_grades(text, expected).whole());
  ASSERT_TRUE(load().whole());
  ASSERT_EQ(s.size(), 30001u);
  EXPECT_EQ(s, expected);
  EXPECT_EQ(s[101].name.size(), 70000u);
  EXPECT_TRUE(s.back().name.empty());
}

using save_test = in_scratch_dir;

TEST_F(save_test, rewrites_every_student_in_the_rewriting_form) {
  write("a.txt", "1  A     70.0\n2  Bo    60.0\n");
  s = {{1, "A", 70}, {2, "Bo", 65.04f}, {3.4, "张三", -5}};
  ASSERT_EQ(save(), saved::ok);
  EXPECT_EQ(read("a.txt"), "1  A  70.0\n2  Bo  65.0\n3  张三  -5.0\n");
  EXPECT_FALSE(fs::exists("a.txt.saving"));
}

TEST_F(save_test, keeps_the_permissions_and_the_symbolic_link) {
  fs::create_directory("data");
  write("data/real.txt", "1  A  70.0\n");
  fs::permissions("data/real.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("data/real.txt", "a.txt");
  s = {{1, "A", 80}};
  ASSERT_EQ(save(), saved::ok);
  EXPECT_TRUE(fs::is_symlink("a.txt"));
  EXPECT_EQ(read("data/real.txt"), "1  A  80.0\n");
  EXPECT_EQ(fs::status("data/real.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(save_test, leaves_the_old_file_when_the_new_one_cannot_be_made) {
  write("a.txt", "1  A     70.0\n");
  fs::create_directory("a.txt.saving");
  s = {{1, "A", 80}};
  EXPECT_EQ(save(), saved::not_opened);
  EXPECT_EQ(read("a.txt"), "1  A     70.0\n");
}

using appender_test = in_scratch_dir;

TEST_F(appender_test, creates_the_file_and_fills_short_names) {
  appender file;
  ASSERT_TRUE(file.open());
  EXPECT_TRUE(fs::exists("a.txt")) << "created before anything is appended";
  EXPECT_EQ(read("a.txt"), "");
  ASSERT_TRUE(file.append({12.6, "L", 87.5f}));
  EXPECT_EQ(read("a.txt"), "13  L     87.5\n") << "on disk as soon as appended";
  ASSERT_TRUE(file.append({0.4, "Zhao", 101}));
  ASSERT_TRUE(file.append({5, "张三", -5}));
  EXPECT_EQ(read("a.txt"), "13  L     87.5\n0  Zhao  101.0\n5  张三  -5.0\n");
}

TEST_F(appender_test, ends_an_unended_last_line_before_the_first_student_only) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"2  B  60.0", "2  B  60.0\n5  E     50.0\n6  F     40.0\n"},
      {"2  B  60.0\n", "2  B  60.0\n5  E     50.0\n6  F     40.0\n"},
      {"2  B  60.0\r\n", "2  B  60.0\r\n5  E     50.0\n6  F     40.0\n"},
      {"", "5  E     50.0\n6  F     40.0\n"},
  };
  for (const auto& c : cases) {
    write("a.txt", c.before);
    {
      appender file;
      ASSERT_TRUE(file.open());
      ASSERT_TRUE(file.append({5, "E", 50}));
      ASSERT_TRUE(file.append({6, "F", 40}));
    }
    EXPECT_EQ(read("a.txt"), c.after) << '"' << c.before << '"';
  }
}

}  // namespace
