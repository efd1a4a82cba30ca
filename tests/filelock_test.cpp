/*
 * Checks which file the program's lock lands on, when it is granted and when the wait for it runs
 * out. A rival lock is taken with flock() through a separate descriptor, then file_lock::take() is
 * tried against it in a scratch directory. A take can end in three ways: held, timed out, or
 * neither, when a read finds nothing to lock.
 */
#include "platform/filelock.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zado {

namespace {

namespace fs = std::filesystem;

using harness::write_file;

// Several takes below are meant to time out, so the wait is kept brief.
constexpr std::chrono::milliseconds kShort{50};

// A lock held on `path` as another copy holds it: through a descriptor of
// its own, so that it conflicts with the program's in this process too.
class other_copy {
 public:
  // Without O_CREAT the file must exist already, and LOCK_NB makes a conflict fail at once instead
  // of hanging the test.
  other_copy(const fs::path& path, int how) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(flock(fd_, how | LOCK_NB), 0) << path;
  }
  // A copy would close the same descriptor twice.
  other_copy(const other_copy&) = delete;
  other_copy& operator=(const other_copy&) = delete;
  // Closing the sole descriptor of this open also releases its flock.
  ~other_copy() { ::close(fd_); }

 private:
  int fd_;
};

TEST(link_target, follows_links_to_the_end) {
  const harness::current_scratch_dir here("link-target");
  fs::create_directories("data/deep");
  write_file("data/deep/real.txt", "");
  // A relative link is resolved from the directory it lies in: a.txt leads to data/hop, whose
  // "deep/real.txt" then means data/deep/real.txt.
  fs::create_symlink("deep/real.txt", "data/hop");
  fs::create_symlink("data/hop", "a.txt");
  fs::create_symlink("missing/b.txt", "dangling");
  // A link to itself has no end, so the search must give up and return the path it was given.
  fs::create_symlink("loop", "loop");
  EXPECT_EQ(link_target(env::standard(), "a.txt"), fs::path("data/deep/real.txt"));
  EXPECT_EQ(link_target(env::standard(), "dangling"), fs::path("missing/b.txt"));
  EXPECT_EQ(link_target(env::standard(), "loop"), fs::path("loop"));
  EXPECT_EQ(link_target(env::standard(), "plain"), fs::path("plain"));
}

// Where the lock goes: the file the test holds an exclusive lock on must
// keep the program's lock of either kind from being granted.
TEST(file_lock, is_taken_on_the_lock_file_or_else_on_the_grade_file) {
  // Each make() runs after a.txt is written and before the first take.
  const struct {
    const char* name;
    void (*make)();
    const char* held;  // what another copy holds locked
  } cases[] = {
      {"a lock file made beside a.txt", [] {}, "a.txt.lock"},
      {"a lock file beside the file a.txt links to",
       [] {
         fs::create_directory("data");
         fs::rename("a.txt", "data/real.txt");
         fs::create_symlink("data/real.txt", "a.txt");
       },
       "data/real.txt.lock"},
      {"a link planted as the lock file, never followed",
       [] { fs::create_symlink("victim", "a.txt.lock"); }, "a.txt"},
      {"a directory in place of the lock file", [] { fs::create_directory("a.txt.lock"); },
       "a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::current_scratch_dir here("lock-place");
    write_file("a.txt", "1  A  70.0\n");
    c.make();
    {
      // Made once by a lock of the program's, never by the test.
      const file_lock made =
          file_lock::take(env::standard(), "a.txt", lock_kind::exclusive, kShort);
      // The enclosing block releases this lock before the holder below asks for its own, which
      // would otherwise be refused.
      EXPECT_FALSE(made.timed_out());
    }
    // In the first two cases this opens the lock file that the take above created. An exclusive
    // holder shuts out both kinds, so a take that locked some other file would be granted and show
    // up here.
    const other_copy holder(c.held, LOCK_EX);
    for (const lock_kind kind : {lock_kind::shared, lock_kind::exclusive}) {
      EXPECT_TRUE(file_lock::take(env::standard(), "a.txt", kind, kShort).timed_out());
    }
    // Opening the planted link with creation allowed would have made this file.
    EXPECT_FALSE(fs::exists("victim")) << "the planted link was followed";
  }
}

TEST(file_lock, shared_locks_go_together_and_an_exclusive_one_waits_for_them) {
  const harness::current_scratch_dir here("lock-kinds");
  write_file("a.txt", "");
  write_file("a.txt.lock", "");
  const other_copy reader("a.txt.lock", LOCK_SH);
  const file_lock mine = file_lock::take(env::standard(), "a.txt", lock_kind::shared, kShort);
  EXPECT_FALSE(mine.timed_out());
  EXPECT_TRUE(mine.held());
  // Two shared locks stand in the way here, the reader's and this process's own.
  EXPECT_TRUE(file_lock::take(env::standard(), "a.txt", lock_kind::exclusive, kShort).timed_out());
}

TEST(file_lock, a_read_where_there_is_no_file_makes_no_lock_file) {
  const harness::current_scratch_dir here("lock-none");
  const file_lock read = file_lock::take(env::standard(), "a.txt", lock_kind::shared, kShort);
  EXPECT_FALSE(read.timed_out());
  EXPECT_FALSE(read.held());
  EXPECT_FALSE(fs::exists("a.txt.lock"));
  // The earlier read is still in scope but holds nothing, so it cannot block this write.
  const file_lock write = file_lock::take(env::standard(), "a.txt", lock_kind::exclusive, kShort);
  EXPECT_TRUE(write.held());
  EXPECT_TRUE(fs::exists("a.txt.lock")) << "a write makes it";
  EXPECT_EQ(fs::file_size("a.txt.lock"), 0u);
}

TEST(file_lock, is_granted_once_the_other_copy_lets_go) {
  const harness::current_scratch_dir here("lock-later");
  write_file("a.txt", "");
  write_file("a.txt.lock", "");
  {
    const other_copy holder("a.txt.lock", LOCK_EX);
    EXPECT_TRUE(
        file_lock::take(env::standard(), "a.txt", lock_kind::exclusive, kShort).timed_out());
  }
  // The holder's block has ended, and the take that timed out must have left no lock behind
  // either.
  EXPECT_TRUE(file_lock::take(env::standard(), "a.txt", lock_kind::exclusive, kShort).held());
}

}  // namespace

}  // namespace zado
