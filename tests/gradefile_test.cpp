#include "gradefile/gradefile.h"

#include "gradefile/file_encoding.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace zado {

namespace fs = std::filesystem;

// Found by argument lookup, so beside `student` in the global namespace.
static bool operator==(const student& a, const student& b) {
  return a.num == b.num && a.name == b.name && a.score == b.score;
}

static std::ostream& operator<<(std::ostream& out, const student& st) {
  return out << '{' << st.num << ", \"" << st.name << "\", " << st.score << '}';
}

namespace {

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
  EXPECT_EQ(load(encoding::utf8).status, load_status::not_opened) << "no file";
  EXPECT_TRUE(s.empty());
  fs::create_directory("a.txt");
  EXPECT_EQ(load(encoding::utf8).status, load_status::not_opened) << "a directory";
}

TEST_F(load_test, fills_the_table_afresh) {
  write("a.txt", "1  A  70.0\n2  B  60.0\n");
  ASSERT_TRUE(load(encoding::utf8).whole());
  write("a.txt", "3  C  50.0\n");
  ASSERT_TRUE(load(encoding::utf8).whole());
  EXPECT_EQ(s.students(), (std::vector<student>{{3, "C", 50}}));
}

TEST_F(load_test, finds_the_first_student_of_a_number_or_name) {
  write("a.txt", "12.6 Li 70\n5 Wu 80\n5 Li 90\n");
  ASSERT_TRUE(load(encoding::utf8).whole());
  EXPECT_EQ(findnum(5), 1u);
  EXPECT_EQ(findname("Li"), 0u);
  EXPECT_EQ(findnum(12.6), 0u);
  EXPECT_EQ(findnum(13), std::nullopt);
  EXPECT_EQ(findname("L"), std::nullopt);
  EXPECT_EQ(findname("li"), std::nullopt);

  // Once written, the number is 13, and only 13 finds it.
  ASSERT_EQ(save(), saved::ok);
  ASSERT_TRUE(load(encoding::utf8).whole());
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
      student_table expected;
      const std::size_t bad_line = read_grades(damaged, expected, encoding::utf8).bad_line;
      ASSERT_GT(bad_line, 40000u);
      const grade_book result = load(encoding::utf8);
      ASSERT_EQ(result.damage.line, bad_line) << "shift " << shift << ", line end " << end[0] + 0;
      ASSERT_EQ(s.students(), expected.students())
          << "shift " << shift << ", line end " << end[0] + 0;
      if (shift == 0) {
        // A last record cut short after a name longer than a piece.
        write("a.txt", text + "8 " + long_name);
        ASSERT_TRUE(load(encoding::utf8).whole());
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
  student_table expected;
  ASSERT_TRUE(read_grades(text, expected, encoding::utf8).whole());
  ASSERT_TRUE(load(encoding::utf8).whole());
  ASSERT_EQ(s.size(), 30001u);
  EXPECT_EQ(s.students(), expected.students());
  EXPECT_EQ(s[101].name.size(), 70000u);
  EXPECT_TRUE(s.back().name.empty());
}

// check() reads as load() does and tells the same, but keeps no student;
// the load after it keeps them all again.
TEST_F(load_test, a_check_tells_what_a_load_tells_and_keeps_no_student) {
  const char* const files[] = {
      "1  A  70.0\n2  B  60.0\n",
      "\xEF\xBB\xBF"
      "1 \xE5\xBC\xA0\xE4\xB8\x89 70\n",  // the mark, and UTF-8 names
      "1 \xD5\xC5\xC8\xFD 70\n",          // GBK names
      "1 A 70\n2 B\n",                    // cut short
      "1 A 70\n2 B x\n3 C 50\n",          // damaged
      "1 A\n70 2 B x 60\n",               // the record before took a later line's number
      "1 A 70\n\x1A\n",                   // ended by Ctrl-Z
  };
  for (const char* text : files) {
    write("a.txt", text);
    const grade_book loaded_whole = load(encoding::gbk);
    const student_table students = s;  // with names of its own
    s = {{9, "stale", 9}};
    const grade_book checked = check(encoding::gbk);
    EXPECT_TRUE(s.empty()) << text;
    EXPECT_EQ(checked.status, loaded_whole.status) << text;
    EXPECT_EQ(checked.damage.line, loaded_whole.damage.line) << text;
    EXPECT_EQ(checked.damage.start, loaded_whole.damage.start) << text;
    EXPECT_EQ(checked.cut_short, loaded_whole.cut_short) << text;
    EXPECT_EQ(checked.form.names, loaded_whole.form.names) << text;
    EXPECT_EQ(checked.form.byte_order_mark, loaded_whole.form.byte_order_mark) << text;
    EXPECT_TRUE(checked.stamp == loaded_whole.stamp) << text;
    ASSERT_EQ(load(encoding::gbk).damage.line, loaded_whole.damage.line);
    EXPECT_EQ(s.students(), students.students()) << text;
  }
}

using save_test = in_scratch_dir;

// The temporary files of saves beside "a.txt" in the current directory.
std::vector<std::string> temporaries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("a.txt.saving", 0) == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(save_test, rewrites_every_student_in_the_rewriting_form) {
  write("a.txt", "1  A     70.0\n2  Bo    60.0\n");
  s = {{1, "A", 70}, {2, "Bo", 65.04f}, {3.4, "张三", -5}};
  ASSERT_EQ(save(), saved::ok);
  EXPECT_EQ(read("a.txt"), "1  A  70.0\n2  Bo  65.0\n3  张三  -5.0\n");
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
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
  EXPECT_TRUE(fs::exists("data/real.txt.lock")) << "the lock is beside the file the link leads to";
  EXPECT_FALSE(fs::exists("a.txt.lock"));
}

TEST_F(save_test, leaves_the_old_file_when_the_new_one_cannot_be_made) {
  // A name that leaves no room for the ending of a temporary file's name.
  fs::create_directory("data");
  const std::string name = "data/" + std::string(248, 'n');
  write(name, "1  A     70.0\n");
  fs::create_symlink(name, "a.txt");
  s = {{1, "A", 80}};
  EXPECT_EQ(save(), saved::not_opened);
  EXPECT_EQ(read("a.txt"), "1  A     70.0\n");
}

// What runs under a lock is handed it: the load and the save of a change
// take no lock of their own (a second lock of this process on the lock file
// would wait for the first), and the lock stays held until it goes.
TEST_F(save_test, a_load_and_a_save_under_a_lock_are_handed_it) {
  write("a.txt", "1  A  70.0\n");
  constexpr std::chrono::milliseconds kShort{50};
  {
    const file_lock lock = file_lock::take(env::standard(), "a.txt", lock_kind::exclusive);
    ASSERT_TRUE(lock.held());
    ASSERT_TRUE(load(encoding::utf8, lock).whole());
    s.set_score(0, 80);
    EXPECT_EQ(save(file_form{}, lock), saved::ok);
    EXPECT_TRUE(file_lock::take(env::standard(), "a.txt", lock_kind::shared, kShort).timed_out())
        << "the lock is still held";
  }
  EXPECT_EQ(read("a.txt"), "1  A  80.0\n");
  EXPECT_TRUE(file_lock::take(env::standard(), "a.txt", lock_kind::exclusive, kShort).held())
      << "released with its object";
}

// Temporary files of killed copies go, whatever they hold; those of a copy
// still running, things that are no file, and other names stay.
TEST_F(save_test, removes_only_the_temporary_files_of_killed_copies) {
  // 4194305 is above the largest process id Linux gives.
  const std::string dead = "a.txt.saving-4194305-";
  const std::string live = "a.txt.saving-" + std::to_string(getpid()) + "-";
  write("a.txt", "1  A  70.0\n");
  write(dead + "Ab12Cd", "9  Z  1.0\npartial li");
  write("victim", "keep me\n");
  fs::create_symlink("victim", dead + "link00");
  fs::create_directories(dead + "dir000/inside");
  write(live + "Xy34Zw", "being written\n");
  write("a.txt.saving", "an old name\n");
  write("a.txt.saving-x-abcdef", "not a process\n");
  s = {{1, "A", 80}};
  ASSERT_EQ(save(), saved::ok);
  EXPECT_EQ(read("a.txt"), "1  A  80.0\n");
  std::vector<std::string> kept = {"a.txt.saving", dead + "dir000", "a.txt.saving-x-abcdef",
                                   live + "Xy34Zw"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(temporaries(), kept);
  EXPECT_EQ(read("victim"), "keep me\n");
}

// A change is made to the file as it is when it is saved: the student must
// still be there as it was loaded, and whatever else changed meanwhile stays.
TEST_F(save_test, a_change_of_score_keeps_what_other_copies_wrote_meanwhile) {
  const std::string loaded_text = "1  A  70.0\n2  B  60.0\n3  C  50.0\n";
  const struct {
    const char* name;
    std::string meanwhile;  // a.txt when the change is saved; "" for none
    saved result;
    std::string after;
  } cases[] = {
      {"nothing changed", loaded_text, saved::ok, "1  A  70.0\n2  B  99.0\n3  C  50.0\n"},
      {"a student appended", loaded_text + "4  D     40.0\n", saved::ok,
       "1  A  70.0\n2  B  99.0\n3  C  50.0\n4  D  40.0\n"},
      {"another student's score changed", "1  A  75.0\n2  B  60.0\n3  C  50.0\n", saved::ok,
       "1  A  75.0\n2  B  99.0\n3  C  50.0\n"},
      {"the same student's score changed", "1  A  70.0\n2  B  65.0\n3  C  50.0\n", saved::changed,
       ""},
      {"the student moved up a line", "2  B  60.0\n3  C  50.0\n", saved::changed, ""},
      {"the student renamed", "1  A  70.0\n2  Bo  60.0\n3  C  50.0\n", saved::changed, ""},
      {"a damaged record added", loaded_text + "4  D  x\n", saved::changed, ""},
      {"a last record without a name added", loaded_text + "4", saved::changed, ""},
      {"the file gone", "", saved::changed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("a.txt", loaded_text);
    ASSERT_TRUE(load(encoding::utf8).whole());
    const std::string name(s[1].name);
    const student was{s[1].num, name, s[1].score};
    if (c.meanwhile.empty()) {
      fs::remove("a.txt");
    } else {
      write("a.txt", c.meanwhile);
    }
    EXPECT_EQ(save_score(1, was, 99, encoding::utf8), c.result);
    if (c.result == saved::ok) {
      EXPECT_EQ(read("a.txt"), c.after);
    } else if (!c.meanwhile.empty()) {
      EXPECT_EQ(read("a.txt"), c.meanwhile) << "nothing written";
    } else {
      EXPECT_FALSE(fs::exists("a.txt"));
    }
  }
}

using appender_test = in_scratch_dir;

TEST_F(appender_test, creates_the_file_and_fills_short_names) {
  appender file(encoding::utf8);
  ASSERT_EQ(file.open(), entry_opened::ok);
  EXPECT_TRUE(fs::exists("a.txt")) << "created before anything is appended";
  EXPECT_EQ(read("a.txt"), "");
  ASSERT_EQ(file.append({12.6, "L", 87.5f}), appended::ok);
  EXPECT_EQ(read("a.txt"), "13  L     87.5\n") << "on disk as soon as appended";
  ASSERT_EQ(file.append({0.4, "Zhao", 101}), appended::ok);
  ASSERT_EQ(file.append({5, "张三", -5}), appended::ok);
  EXPECT_EQ(read("a.txt"), "13  L     87.5\n0  Zhao  101.0\n5  张三  -5.0\n");
}

TEST_F(appender_test, ends_an_unended_last_line_and_drops_an_end_of_text_before_the_first_student) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"2  B  60.0", "2  B  60.0\n5  E     50.0\n6  F     40.0\n"},
      {"2  B  60.0\n", "2  B  60.0\n5  E     50.0\n6  F     40.0\n"},
      {"2  B  60.0\r\n", "2  B  60.0\r\n5  E     50.0\n6  F     40.0\n"},
      {"", "5  E     50.0\n6  F     40.0\n"},
      // A DOS end of text, and the white space after it, go before the first.
      {"2  B  60.0\r\n\x1A", "2  B  60.0\r\n5  E     50.0\n6  F     40.0\n"},
      {"2  B  60.0\r\n\x1A\r\n \t\n", "2  B  60.0\r\n5  E     50.0\n6  F     40.0\n"},
      {"2  B  60.0\x1A", "2  B  60.0\n5  E     50.0\n6  F     40.0\n"},
      {"\x1A\r\n", "5  E     50.0\n6  F     40.0\n"},
  };
  for (const auto& c : cases) {
    write("a.txt", c.before);
    {
      appender file(encoding::utf8);
      ASSERT_EQ(file.open(), entry_opened::ok);
      ASSERT_EQ(file.append({5, "E", 50}), appended::ok);
      ASSERT_EQ(file.append({6, "F", 40}), appended::ok);
    }
    EXPECT_EQ(read("a.txt"), c.after) << '"' << c.before << '"';
  }
}

// Another program may leave the file unfinished or damaged between two
// students: nothing is appended behind it, and the damage is told where its
// record begins, also where only what was added since is read.
TEST_F(appender_test, appends_nothing_behind_a_record_left_unfinished_or_damaged) {
  // Longer than the bytes the appender keeps of its end, so that where the
  // file only grew, only the rest is read.
  std::string first;
  for (int k = 0; k < 4; ++k) {
    first += "90" + std::to_string(k) + "  Pad  50.0\n";
  }
  first += "1001  张三  87.0\n";
  const struct {
    const char* what;
    std::string meanwhile;  // the file as another program saves it
    appended told;
    std::size_t bad_line;
    std::string bad_start;
  } cases[] = {
      {"a name without a score, no line end", first + "1002  李四", appended::cut_short, 0, ""},
      {"a number alone", first + "1002\n", appended::cut_short, 0, ""},
      {"a damaged line", first + "学号 x 9x\n", appended::unreadable, 6, "学号"},
      {"a DOS end of text in the middle", first + "\x1A 2  B  60.0\n", appended::unreadable, 6,
       "\x1A"},
      {"damage after the student appended", first + "5  E     50.0\n\n2 B x\n",
       appended::unreadable, 8, "2"},
      {"rewritten in place, damage before", "x\n" + first + "5  E     50.0\n\n",
       appended::unreadable, 1, "x"},
      {"saved whole", first + "5  E     50.0\n1002  李四  88.0\n", appended::ok, 0, ""},
  };
  for (const auto& c : cases) {
    write("a.txt", first);
    const grade_book file = load(encoding::utf8);
    appender to_file(encoding::utf8, file);
    ASSERT_EQ(to_file.open(), entry_opened::ok) << c.what;
    ASSERT_EQ(to_file.append({5, "E", 50}), appended::ok) << c.what;
    write("a.txt", c.meanwhile);
    EXPECT_EQ(to_file.append({6, "F", 40}), c.told) << c.what;
    if (c.told == appended::ok) {
      EXPECT_EQ(read("a.txt"), c.meanwhile + "6  F     40.0\n") << c.what;
      continue;
    }
    EXPECT_EQ(read("a.txt"), c.meanwhile) << c.what << ": nothing appended";
    EXPECT_EQ(to_file.damage().line, c.bad_line) << c.what;
    EXPECT_EQ(to_file.damage().start, c.bad_start) << c.what;
  }
}

// Nothing is held open between two students: the next one goes to the file
// as it is then, also after another copy's save put a new file in its place.
TEST_F(appender_test, appends_to_the_file_that_is_there_now) {
  write("a.txt", "1  A  70.0\n");
  appender file(encoding::utf8);
  ASSERT_EQ(file.open(), entry_opened::ok);
  ASSERT_EQ(file.append({5, "E", 50}), appended::ok);
  write("a.txt.new", "1  A  99.0\n5  E  50.0\n");
  fs::rename("a.txt.new", "a.txt");
  ASSERT_EQ(file.append({6, "F", 40}), appended::ok);
  EXPECT_EQ(read("a.txt"), "1  A  99.0\n5  E  50.0\n6  F     40.0\n");
}

// The typed name is stored in the encoding of the file as it is when the
// student is appended, filled to 4 bytes of that encoding: another copy may
// have given the file its first name that is not ASCII since the entry began.
TEST_F(appender_test, stores_a_typed_name_in_the_files_encoding_as_it_is_then) {
  const std::string gbk_zhang = "\xd5\xc5";  // 张 in GBK
  const std::string mark(kByteOrderMark);
  const struct {
    const char* what;
    std::string at_open;    // the file when the entry began; "-" for none
    std::string meanwhile;  // what another copy appended since
    encoding console;
    std::string typed;
    std::string line;  // the line appended
  } cases[] = {
      {"a new file at a UTF-8 console", "-", "", encoding::utf8, "张", "1  张   70.0\n"},
      {"a new file at a GBK console", "-", "", encoding::gbk, gbk_zhang,
       "1  " + gbk_zhang + "    70.0\n"},
      {"the Windows program's file", "2  \xc0\xee  60.0\r\n", "", encoding::utf8, "张",
       "1  " + gbk_zhang + "    70.0\n"},
      {"a UTF-8 file at a GBK console", "2  李  60.0\n", "", encoding::gbk, gbk_zhang,
       "1  张   70.0\n"},
      {"a marked file of ASCII names at a GBK console", mark + "2  Li  60.0\n", "", encoding::gbk,
       gbk_zhang, "1  张   70.0\n"},
      {"a GBK name added meanwhile to a file of ASCII names", "2  Li  60.0\n",
       "3  \xc0\xee\xcb\xc4  50.0\n", encoding::utf8, "张", "1  " + gbk_zhang + "    70.0\n"},
      {"ASCII typed into a GBK file", "2  \xc0\xee  60.0\n", "", encoding::utf8, "Li",
       "1  Li    70.0\n"},
  };
  for (const auto& c : cases) {
    fs::remove("a.txt");
    if (c.at_open != "-") {
      write("a.txt", c.at_open);
    }
    appender file(c.console);
    ASSERT_EQ(file.open(), entry_opened::ok) << c.what;
    const std::string before = read("a.txt") + c.meanwhile;
    write("a.txt", before);
    ASSERT_EQ(file.append({1, c.typed, 70}), appended::ok) << c.what;
    EXPECT_EQ(read("a.txt"), before + c.line) << c.what;
  }
}

}  // namespace

}  // namespace zado
