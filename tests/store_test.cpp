// The store's faults in-process, against the file system in memory: a full
// disk, a file-size limit, a short write, a failing sync or replace, a lock
// another copy holds (for ever or for a while), a file another program
// holds, a file changed by another copy or program between the load and the
// save or between two entries, and the journal's rollback. Another copy is
// played by the store's own operations, run on the same memory env between
// this copy's.
#include "gradefile/gradefile.h"

#include "gradefile/journal.h"
#include "memory_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zado {

namespace {

using testing_env::memory_env;

const std::string kLoaded = "1  A  70.0\n2  B  60.0\n";
const std::string kChanged = "1  A  70.0\n2  B  99.0\n";

// The names beside a.txt that a save may leave: the file and its lock file.
const std::set<std::string> kClean = {"a.txt", "a.txt.lock"};

// Makes a.txt belong to another user who lets everyone write it, so that a
// change is written in place under a journal.
void not_mine(memory_env& fs) {
  fs.at("a.txt")->owner = 2000;
  fs.at("a.txt")->mode = 0666;
}

// A change of B's score to 99 after a load of kLoaded, with `fault` made
// before the change is saved: what the save said and what a.txt holds after.
struct change_case {
  const char* name;
  std::function<void(memory_env&)> fault;
  saved result;
  std::string after;
};

void PrintTo(const change_case& c, std::ostream* os) {
  *os << c.name;
}

const change_case kChanges[] = {
    {"replaced_whole", [](memory_env&) {}, saved::ok, kChanged},
    {"a_full_disk_while_the_new_file_is_written", [](memory_env& fs) { fs.write_budget = 5; },
     saved::failed, kLoaded},
    {"a_short_write_once",
     [](memory_env& fs) {
       fs.write_budget = 5;
       fs.fault_once = true;
       fs.write_fault = io_status::other;
     },
     saved::failed, kLoaded},
    {"a_failing_sync", [](memory_env& fs) { fs.fail_sync = true; }, saved::failed, kLoaded},
    {"a_failing_replace", [](memory_env& fs) { fs.fail_replace = true; }, saved::failed, kLoaded},
    {"a_lock_another_copy_holds", [](memory_env& fs) { fs.other_copy_locks = true; }, saved::busy,
     kLoaded},
    {"another_copy_changed_the_score_meanwhile",
     [](memory_env& fs) { fs.write("a.txt", "1  A  70.0\n2  B  65.0\n"); }, saved::changed,
     "1  A  70.0\n2  B  65.0\n"},
    {"another_copy_appended_meanwhile",
     [](memory_env& fs) { fs.write("a.txt", kLoaded + "3  C     50.0\n"); }, saved::ok,
     kChanged + "3  C  50.0\n"},
    {"held_by_another_program_when_replaced",
     [](memory_env& fs) {
       fs.keeps_identity = true;
       fs.on_open = [&fs](const std::filesystem::path&, open_mode mode) {
         if (mode == open_mode::create) {
           fs.held.insert("a.txt");
         }
       };
     },
     saved::held, kLoaded},
    {"read_only_where_the_replacement_keeps_the_identity",
     [](memory_env& fs) {
       fs.keeps_identity = true;
       fs.at("a.txt")->read_only = true;
     },
     saved::failed, kLoaded},
    {"in_place_under_a_journal", not_mine, saved::ok, kChanged},
    {"in_place_a_full_disk_once_after_the_journal",
     [](memory_env& fs) {
       not_mine(fs);
       fs.write_budget = 55;  // the journal's 53 bytes and 2 of the file's
       fs.fault_once = true;
     },
     saved::failed, kLoaded},
    {"in_place_without_a_journal_a_short_write_put_back",
     [](memory_env& fs) {
       not_mine(fs);
       fs.read_only_directory = true;
       fs.write_budget = 2;
       fs.fault_once = true;
     },
     saved::failed, kLoaded},
    {"in_place_without_a_journal_a_full_disk",
     [](memory_env& fs) {
       not_mine(fs);
       fs.read_only_directory = true;
       fs.write_budget = 2;
     },
     saved::damaged, kChanged},
};

class change : public testing::TestWithParam<change_case> {};

TEST_P(change, is_saved_whole_or_not_at_all) {
  const change_case& c = GetParam();
  memory_env fs;
  fs.write("a.txt", kLoaded);
  ASSERT_TRUE(load(encoding::utf8, fs).whole());
  const std::uint64_t inode = fs.at("a.txt")->inode;
  const student was{2, "B", 60};
  c.fault(fs);
  EXPECT_EQ(save_score(1, was, 99, encoding::utf8, fs), c.result);
  fs.held.clear();
  EXPECT_EQ(fs.read("a.txt"), c.after);
  EXPECT_EQ(fs.names(), kClean) << "no temporary and no journal left";
  if (fs.at("a.txt")->owner == 2000) {
    EXPECT_EQ(fs.at("a.txt")->inode, inode) << "written in place";
  }
}

INSTANTIATE_TEST_SUITE_P(store, change, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<change_case>& i) { return i.param.name; });

// A write in place that the disk cut off and that could not be rolled back
// at once leaves its journal; the next load, with room on the disk again,
// rolls it back before it reads.
TEST(journal_in_memory, a_write_cut_off_is_rolled_back_by_the_next_load) {
  memory_env fs;
  fs.write("a.txt", kLoaded);
  not_mine(fs);
  ASSERT_TRUE(load(encoding::utf8, fs).whole());
  fs.write_budget = 55;  // the journal's 53 bytes, then 2 of the file's, and no more
  EXPECT_EQ(save_score(1, {2, "B", 60}, 99, encoding::utf8, fs), saved::failed);
  EXPECT_NE(fs.read("a.txt"), kLoaded) << "torn, with the journal beside it";
  EXPECT_TRUE(journal_left(fs, "a.txt"));
  fs.write_budget.reset();
  ASSERT_TRUE(load(encoding::utf8, fs).whole());
  EXPECT_EQ(fs.read("a.txt"), kLoaded);
  EXPECT_FALSE(journal_left(fs, "a.txt"));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].score, 60);
}

// What a load tells where the file cannot be read.
TEST(load_in_memory, tells_a_lock_held_a_file_held_and_a_read_through_a_journal) {
  {
    memory_env fs;
    fs.write("a.txt", kLoaded);
    fs.other_copy_locks = true;
    const auto start = fs.now();
    const grade_book got = load(encoding::utf8, fs);
    EXPECT_EQ(got.status, load_status::busy);
    EXPECT_GE(fs.now() - start, kLockWait) << "the whole wait, on the env's clock";
  }
  {
    memory_env fs;
    fs.write("a.txt", kLoaded);
    fs.held.insert("a.txt");
    const grade_book got = load(encoding::utf8, fs);
    EXPECT_EQ(got.status, load_status::held);
  }
  {
    // A journal this user cannot roll back (the file is read-only to it):
    // the file is read as it was.
    memory_env fs;
    fs.write("a.txt", kLoaded);
    not_mine(fs);
    {
      in_place_writer w(fs, "a.txt");
      ASSERT_EQ(w.open(), access_kind::ok);
      ASSERT_TRUE(w.put(kChanged));
    }  // killed before it finished
    fs.at("a.txt")->read_only = true;
    ASSERT_TRUE(load(encoding::utf8, fs).whole());
    EXPECT_EQ(s[1].score, 60) << "read through the journal";
    EXPECT_EQ(fs.read("a.txt"), kChanged) << "not rolled back";
  }
}

// An entry appends to the file as it is at each student: what another copy
// or program did between two students decides whether the next is appended.
struct entry_case {
  const char* name;
  std::function<void(memory_env&)> meanwhile;
  appended result;
  std::string after;
};

void PrintTo(const entry_case& c, std::ostream* os) {
  *os << c.name;
}

const entry_case kEntries[] = {
    {"nothing_happened", [](memory_env&) {}, appended::ok, kLoaded + "3  C     50.0\n"},
    {"another_copy_changed_a_score", [](memory_env& fs) { fs.write("a.txt", kChanged); },
     appended::ok, kChanged + "3  C     50.0\n"},
    {"a_full_disk_takes_the_line_back", [](memory_env& fs) { fs.write_budget = 4; },
     appended::failed, kLoaded},
    {"a_lock_another_copy_holds", [](memory_env& fs) { fs.other_copy_locks = true; },
     appended::busy, kLoaded},
    {"held_by_another_program", [](memory_env& fs) { fs.held.insert("a.txt"); }, appended::held,
     kLoaded},
    {"saved_as_utf16_by_an_editor",
     [](memory_env& fs) {
       fs.write("a.txt", std::string("\xFF\xFE"
                                     "1\0",
                                     4));
     },
     appended::utf16,
     std::string("\xFF\xFE"
                 "1\0",
                 4)},
    {"a_record_left_cut_short", [](memory_env& fs) { fs.write("a.txt", kLoaded + "3  C"); },
     appended::cut_short, kLoaded + "3  C"},
    {"a_damaged_record_left", [](memory_env& fs) { fs.write("a.txt", kLoaded + "3  C  x\n"); },
     appended::unreadable, kLoaded + "3  C  x\n"},
};

class entry : public testing::TestWithParam<entry_case> {};

TEST_P(entry, appends_to_the_file_as_it_is_then) {
  const entry_case& c = GetParam();
  memory_env fs;
  fs.write("a.txt", kLoaded);
  const grade_book file = check(encoding::utf8, fs);
  appender to_file(encoding::utf8, file, fs);
  ASSERT_EQ(to_file.open(), entry_opened::ok);
  c.meanwhile(fs);
  EXPECT_EQ(to_file.append({3, "C", 50}), c.result);
  fs.held.clear();
  EXPECT_EQ(fs.read("a.txt"), c.after);
}

INSTANTIATE_TEST_SUITE_P(store, entry, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<entry_case>& i) { return i.param.name; });

// Before the first question: what a change or an entry would meet.
TEST(ready_in_memory, a_change_knows_before_its_question_whether_it_can_be_saved) {
  const struct {
    const char* name;
    std::function<void(memory_env&)> make;
    may_save result;
  } cases[] = {
      {"writable", [](memory_env&) {}, may_save::yes},
      {"read_only", [](memory_env& fs) { fs.at("a.txt")->read_only = true; }, may_save::no},
      {"another_users_not_writable", [](memory_env& fs) { fs.at("a.txt")->owner = 2000; },
       may_save::no},
      {"held_by_another_program", [](memory_env& fs) { fs.held.insert("a.txt"); }, may_save::held},
      {"a_link_in_the_journal_s_place",
       [](memory_env& fs) {
         not_mine(fs);
         fs.write("victim", "keep me\n");
         fs.at("victim")->owner = 2000;
         fs.at("victim")->mode = 0600;
         fs.write("a.txt.journal", "");
         fs.at("a.txt.journal")->kind = testing_env::node::link;
         fs.at("a.txt.journal")->bytes = "victim";
       },
       may_save::no},
  };
  for (const auto& c : cases) {
    memory_env fs;
    fs.write("a.txt", kLoaded);
    c.make(fs);
    EXPECT_EQ(may_change(fs), c.result) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Another copy or program at work on a.txt between two calls of the store.

// A file of `students` students numbered from 1, "k  Nk  60.0" each.
std::string numbered(int students) {
  std::string text;
  for (int k = 1; k <= students; ++k) {
    text += std::to_string(k) + "  N" + std::to_string(k) + "  60.0\n";
  }
  return text;
}

// Another copy of the program changes the score of the student at `at`,
// `was`, to `score`, as its change command does: a load, then save_score.
saved other_copy_changes(memory_env& fs, std::size_t at, const student& was, float score) {
  EXPECT_TRUE(load(encoding::utf8, fs).whole());
  return save_score(at, was, score, encoding::utf8, fs);
}

// `text` as UTF-16LE with its byte-order mark, as an editor saves it.
std::string utf16(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

// An entry on a file `before` that appends the students `first`, then,
// after what another copy or program did `meanwhile`, the students `next`,
// each of which must come to `result`; a.txt holds `after`, and where the
// next student meets a damaged record, the entry tells it as `damage`.
struct entry_meanwhile_case {
  const char* name;
  std::string before;
  std::vector<student> first;
  std::function<void(memory_env&)> meanwhile;
  std::vector<student> next;
  appended result;
  std::string after;
  std::optional<damaged_record> damage;
};

void PrintTo(const entry_meanwhile_case& c, std::ostream* os) {
  *os << c.name;
}

const std::string kEdited = utf16("1  A  70.0\r\n101  E1  51.0\r\n");
const std::string kZhang = "1001  张三  87.0\n";

const entry_meanwhile_case kEntriesMeanwhile[] = {
    {"another_copy_changes_a_score_between_two_students",
     kLoaded,
     {{101, "E1", 51}},
     [](memory_env& fs) {
       EXPECT_EQ(other_copy_changes(fs, 1, {2, "B", 60}, 99), saved::ok);
     },
     {{102, "E2", 52}, {103, "E3", 53}},
     appended::ok,
     "1  A  70.0\n2  B  99.0\n101  E1  51.0\n102  E2    52.0\n103  E3    53.0\n",
     std::nullopt},
    {"an_editor_saves_it_as_utf16_before_an_ascii_name",
     "1  A  70.0\n",
     {{101, "E1", 51}},
     [](memory_env& fs) { fs.write("a.txt", kEdited); },
     {{102, "E2", 52}},
     appended::utf16,
     kEdited,
     std::nullopt},
    {"an_editor_saves_it_as_utf16_before_a_chinese_name",
     "1  A  70.0\n",
     {{101, "E1", 51}},
     [](memory_env& fs) { fs.write("a.txt", kEdited); },
     {{102, "王五", 52}},
     appended::utf16,
     kEdited,
     std::nullopt},
    {"another_program_leaves_a_name_without_its_score",
     kZhang,
     {},
     [](memory_env& fs) { fs.write("a.txt", kZhang + "1002  李四"); },
     {{1003, "王五", 90}},
     appended::cut_short,
     kZhang + "1002  李四",
     std::nullopt},
    {"another_program_leaves_a_number_alone",
     kZhang,
     {},
     [](memory_env& fs) { fs.write("a.txt", kZhang + "1002\n"); },
     {{1003, "王五", 90}},
     appended::cut_short,
     kZhang + "1002\n",
     std::nullopt},
    // The file ended in a DOS end of text when the entry last read it; what
    // another program wrote after it makes that byte damage in the middle,
    // which reading only what was added would miss.
    {"another_program_writes_behind_a_dos_end_of_text",
     kZhang + "\x1a\r\n",
     {},
     [](memory_env& fs) { fs.write("a.txt", kZhang + "\x1a\r\n1002  李四  70.0\n"); },
     {{1003, "王五", 90}},
     appended::unreadable,
     kZhang + "\x1a\r\n1002  李四  70.0\n",
     std::nullopt},
    {"another_program_leaves_a_damaged_line",
     kZhang,
     {},
     [](memory_env& fs) { fs.write("a.txt", kZhang + "学号 x 9x\n"); },
     {{1003, "王五", 90}},
     appended::unreadable,
     kZhang + "学号 x 9x\n",
     damaged_record{2, "学号", encoding::utf8}},
};

class entry_meanwhile : public testing::TestWithParam<entry_meanwhile_case> {};

TEST_P(entry_meanwhile, appends_only_where_the_file_as_it_is_then_takes_it) {
  const entry_meanwhile_case& c = GetParam();
  memory_env fs;
  fs.write("a.txt", c.before);
  appender to_file(encoding::utf8, check(encoding::utf8, fs), fs);
  ASSERT_EQ(to_file.open(), entry_opened::ok);
  for (const student& st : c.first) {
    ASSERT_EQ(to_file.append(st), appended::ok);
  }
  c.meanwhile(fs);
  for (const student& st : c.next) {
    EXPECT_EQ(to_file.append(st), c.result) << std::string_view(st.name);
  }
  EXPECT_EQ(fs.read("a.txt"), c.after);
  if (c.damage) {
    EXPECT_EQ(to_file.damage().line, c.damage->line);
    EXPECT_EQ(to_file.damage().start, c.damage->start);
    EXPECT_EQ(to_file.damage().start_in, c.damage->start_in);
  }
}

INSTANTIATE_TEST_SUITE_P(store, entry_meanwhile, testing::ValuesIn(kEntriesMeanwhile),
                         [](const testing::TestParamInfo<entry_meanwhile_case>& i) {
                           return i.param.name;
                         });

// A change of B's score to 99, loaded from a file of A and B, while another
// copy did `meanwhile` between the load and the save (the change waiting at
// its last question): made to the file as it is then, or refused.
TEST(change_meanwhile, is_made_to_the_file_as_it_is_when_it_is_saved) {
  const struct {
    const char* name;
    std::function<void(memory_env&)> meanwhile;
    saved result;
    std::string after;
  } cases[] = {
      {"another_copy_enters_students",
       [](memory_env& fs) {
         appender other(encoding::utf8, check(encoding::utf8, fs), fs);
         EXPECT_EQ(other.open(), entry_opened::ok);
         EXPECT_EQ(other.append({101, "E1", 51}), appended::ok);
         EXPECT_EQ(other.append({102, "E2", 52}), appended::ok);
       },
       saved::ok, "1  A  70.0\n2  B  99.0\n101  E1  51.0\n102  E2  52.0\n"},
      {"another_copy_changes_another_student",
       [](memory_env& fs) {
         EXPECT_EQ(other_copy_changes(fs, 0, {1, "A", 70}, 75), saved::ok);
       },
       saved::ok, "1  A  75.0\n2  B  99.0\n"},
      {"another_copy_changes_the_same_student",
       [](memory_env& fs) {
         EXPECT_EQ(other_copy_changes(fs, 1, {2, "B", 60}, 65), saved::ok);
       },
       saved::changed, "1  A  70.0\n2  B  65.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env fs;
    fs.write("a.txt", "1  A     70.0\n2  B     60.0\n");
    ASSERT_TRUE(load(encoding::utf8, fs).whole());
    c.meanwhile(fs);
    EXPECT_EQ(save_score(1, {2, "B", 60}, 99, encoding::utf8, fs), c.result);
    EXPECT_EQ(fs.read("a.txt"), c.after);
    EXPECT_EQ(fs.names(), kClean) << "no temporary left";
  }
}

// A lock another copy holds: a load, an entry's student and a change wait
// for it, and go on where it is let go within the wait, or give up after
// the whole wait and write nothing.
TEST(lock_held_elsewhere, is_waited_for_and_then_given_up) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    std::function<bool(memory_env&)> run;  // true where it went on
  } operations[] = {
      {"a_load", [](memory_env& fs) { return load(encoding::utf8, fs).whole(); }},
      {"an_entry_s_student",
       [](memory_env& fs) {
         appender to_file(encoding::utf8, fs);
         return to_file.append({3, "C", 50}) == appended::ok;
       }},
      {"a_change",
       [](memory_env& fs) {
         return save_score(1, {2, "B", 60}, 99, encoding::utf8, fs) == saved::ok;
       }},
  };
  const struct {
    const char* name;
    milliseconds held;
    bool goes_on;
  } holds[] = {
      {"let_go_at_once", milliseconds(1), true},
      {"let_go_before_the_wait_ends", kLockWait - milliseconds(100), true},
      {"held_past_the_wait", kLockWait + milliseconds(1000), false},
  };
  for (const auto& op : operations) {
    for (const auto& hold : holds) {
      SCOPED_TRACE(std::string(op.name) + ", " + hold.name);
      memory_env fs;
      fs.write("a.txt", kLoaded);
      ASSERT_TRUE(load(encoding::utf8, fs).whole());
      const auto start = fs.now();
      fs.other_copy_locks_until = start + hold.held;
      EXPECT_EQ(op.run(fs), hold.goes_on);
      EXPECT_LT(fs.now() - start, kLockWait + milliseconds(1000)) << "waits no longer";
      if (!hold.goes_on) {
        EXPECT_EQ(fs.read("a.txt"), kLoaded) << "nothing written";
        EXPECT_GE(fs.now() - start, kLockWait) << "the whole wait";
      }
    }
  }
}

// An entry of B and C on a file `before` at a file-size limit: the student
// that does not fit is taken back whole and the entry ends; those before it
// stay.
TEST(file_size_limit, an_entry_takes_back_the_student_that_does_not_fit) {
  const struct {
    const char* name;
    std::string before;
    std::uint64_t limit;
    std::string after;
    std::size_t saved;  // students appended before the failure
  } cases[] = {
      {"first_student", "1  A     70.0\n", 20, "1  A     70.0\n", 0},
      {"second_student", "1  A     70.0\n", 36, "1  A     70.0\n2  B     80.0\n", 1},
      {"a_line_end_that_was_missing", "1  A  70.0", 14, "1  A  70.0", 0},
      {"into_an_empty_file", "", 10, "", 0},
  };
  const student entered[] = {{2, "B", 80}, {3, "C", 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env fs;
    fs.write("a.txt", c.before);
    fs.size_limit = c.limit;
    appender to_file(encoding::utf8, check(encoding::utf8, fs), fs);
    ASSERT_EQ(to_file.open(), entry_opened::ok);
    std::size_t saved = 0;
    while (saved < 2 && to_file.append(entered[saved]) == appended::ok) {
      ++saved;
    }
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(fs.read("a.txt"), c.after);
  }
}

// A change at a file-size limit. Replaced whole, the new file that does not
// fit is dropped and a.txt is left; written in place without a journal (a
// read-only directory), the old bytes held in memory are put back, however
// far the write came.
TEST(file_size_limit, a_change_that_does_not_fit_leaves_the_file_as_it_was) {
  const std::string before = numbered(2000);
  const struct {
    const char* name;
    bool in_place;
    int who;                    // the student changed, of 2000
    float score;                // its new score (100 makes the line a byte longer)
    std::int64_t limit_change;  // the limit, against the file's old size
  } cases[] = {
      {"replaced_a_new_file_past_the_limit", false, 1500, 99,
       -static_cast<std::int64_t>(before.size()) + 8192},
      {"in_place_growing_past_the_limit_from_the_first_student", true, 1, 100, 0},
      {"in_place_growing_past_the_limit_at_the_last_student", true, 2000, 100, 0},
      {"in_place_a_limit_inside_the_old_file", true, 1, 70, -20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_env fs;
    fs.write("a.txt", before);
    if (c.in_place) {
      not_mine(fs);
      fs.read_only_directory = true;
    }
    ASSERT_TRUE(load(encoding::utf8, fs).whole());
    fs.size_limit =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(before.size()) + c.limit_change);
    const std::string name = "N" + std::to_string(c.who);
    const student was{static_cast<double>(c.who), name, 60};
    EXPECT_EQ(save_score(static_cast<std::size_t>(c.who - 1), was, c.score, encoding::utf8, fs),
              saved::failed);
    EXPECT_TRUE(fs.read("a.txt") == before) << "a.txt is not as it was";
    EXPECT_EQ(fs.names().count("a.txt.journal"), 0u);
    for (const std::string& left : fs.names()) {
      EXPECT_TRUE(left == "a.txt" || left == "a.txt.lock") << left << " left";
    }
  }
}

}  // namespace

}  // namespace zado
