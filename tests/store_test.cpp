// The store's faults in-process, against the file system in memory: a full
// disk, a short write, a failing sync or replace, a lock another copy holds,
// a file another program holds, a file changed by another copy between the
// load and the save or between two entries, and the journal's rollback.
#include "gradefile/gradefile.h"

#include "gradefile/journal.h"
#include "memory_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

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

}  // namespace

}  // namespace zado
