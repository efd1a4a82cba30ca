#include "gradefile/journal.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zado {

namespace {

namespace fs = std::filesystem;

using harness::read_file;
using harness::write_file;

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// Old contents, new contents: the first changed byte at the start, in the
// middle, at the end, none, and the file growing or shrinking.
struct rewrite_case {
  const char* name;
  std::string before;
  std::string after;
};

void PrintTo(const rewrite_case& c, std::ostream* os) {
  *os << c.name;
}

const std::string kLong(200000, 'x');  // more than one piece of comparison

const rewrite_case kRewrites[] = {
    {"first_byte_changes", "1  A  70.0\n", "2  A  70.0\n"},
    {"a_score_in_the_middle", "1  A  70.0\n2  B  80.0\n3  C  90.0\n",
     "1  A  70.0\n2  B  85.0\n3  C  90.0\n"},
    {"the_file_grows", "1  A  70.0\n", "1  A  100.0\n"},
    {"the_file_shrinks", "1  A     70.0\n2  B     80.0\n", "1  A  70.0\n2  B  80.0\n"},
    {"only_cut_short", "1  A  70.0\n2  B  80.0\n", "1  A  70.0\n"},
    {"nothing_changes", "1  A  70.0\n", "1  A  70.0\n"},
    {"from_empty", "", "1  A  70.0\n"},
    {"a_change_past_the_first_pieces", kLong + "1  A  70.0\n", kLong + "1  A  71.0\n"},
};

// The new contents handed over in pieces of `piece` bytes.
bool put_in_pieces(in_place_writer& w, const std::string& text, std::size_t piece) {
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!w.put(std::string_view(text).substr(at, piece))) {
      return false;
    }
  }
  return true;
}

class in_place : public testing::TestWithParam<rewrite_case> {};

TEST_P(in_place, writes_the_new_contents_into_the_same_file_and_retires_the_journal) {
  const harness::current_scratch_dir work("in-place");
  const rewrite_case& c = GetParam();
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
    write_file("a.txt", c.before);
    const ino_t inode = inode_of("a.txt");
    in_place_writer w(env::standard(), "a.txt");
    ASSERT_EQ(w.open(), access_kind::ok);
    ASSERT_TRUE(put_in_pieces(w, c.after, piece));
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(read_file("a.txt"), c.after) << "pieces of " << piece;
    EXPECT_EQ(inode_of("a.txt"), inode);
    EXPECT_FALSE(fs::exists("a.txt.journal"));
  }
}

// A writer that goes without finishing stands for a copy killed while it
// overwrote the file: the journal it left puts the old contents back, and a
// reader that cannot write reads them through it.
TEST_P(in_place, a_write_cut_off_is_read_through_and_rolled_back) {
  const harness::current_scratch_dir work("in-place-killed");
  const rewrite_case& c = GetParam();
  write_file("a.txt", c.before);
  // Half of the new contents and a byte; the journal is made once a byte differs.
  const std::string handed = c.after.substr(0, c.after.size() / 2 + 1);
  const bool changed =
      handed.size() > c.before.size() || c.before.compare(0, handed.size(), handed) != 0;
  {
    in_place_writer w(env::standard(), "a.txt");
    ASSERT_EQ(w.open(), access_kind::ok);
    ASSERT_TRUE(put_in_pieces(w, handed, 3));
  }
  EXPECT_EQ(journal_left(env::standard(), "a.txt"), changed);
  file_reader in;
  if (in.open(env::standard(), "a.txt") == io_status::ok) {
    std::string seen;
    char buffer[4096];
    for (std::size_t n; (n = in.read_at(seen.size(), buffer, sizeof buffer)) > 0;) {
      seen.append(buffer, n);
    }
    EXPECT_FALSE(in.failed());
    // An empty file reads as a space: white space, no students.
    EXPECT_EQ(seen, c.before.empty() && changed ? " " : c.before) << "read through the journal";
  } else {
    ADD_FAILURE() << "cannot be read";
  }
  roll_back_journal(env::standard(), "a.txt");
  EXPECT_EQ(read_file("a.txt"), c.before);
  EXPECT_FALSE(journal_left(env::standard(), "a.txt"));
}

INSTANTIATE_TEST_SUITE_P(rewrites, in_place, testing::ValuesIn(kRewrites),
                         [](const testing::TestParamInfo<rewrite_case>& i) {
                           return i.param.name;
                         });

// What is no journal: empty, not whole (cut short, or a byte of it changed),
// or one for another file. It is retired, and the file stays as it is.
TEST(journal, one_that_does_not_read_whole_or_is_for_another_file_is_no_journal) {
  const harness::current_scratch_dir work("journal");
  const std::string before = "1  A  70.0\n2  B  80.0\n";
  const std::string after = "1  A  70.0\n2  B  99.0\n";
  // A whole journal, left by a write cut off after it.
  const auto cut_off_write = [&] {
    write_file("a.txt", before);
    in_place_writer w(env::standard(), "a.txt");
    ASSERT_EQ(w.open(), access_kind::ok);
    ASSERT_TRUE(w.put(after));
  };
  struct damage {
    const char* name;
    void (*spoil)();
  };
  const damage damages[] = {
      {"empty", [] { fs::resize_file("a.txt.journal", 0); }},
      {"cut_short", [] { fs::resize_file("a.txt.journal", fs::file_size("a.txt.journal") - 1); }},
      {"a_byte_changed",
       [] {
         std::string j = *read_file("a.txt.journal");
         j[j.size() - 12] ^= 1;
         write_file("a.txt.journal", j);
       }},
      {"for_another_file",
       [] {
         // The same bytes in a new file; the old one is kept, so that its
         // inode is not given to the new one.
         const std::string now = *read_file("a.txt");
         fs::rename("a.txt", "a.txt.old");
         write_file("a.txt", now);
       }},
  };
  for (const damage& d : damages) {
    cut_off_write();
    ASSERT_TRUE(journal_left(env::standard(), "a.txt"));
    d.spoil();
    const std::optional<std::string> now = read_file("a.txt");
    roll_back_journal(env::standard(), "a.txt");
    EXPECT_EQ(read_file("a.txt"), now) << d.name << ": no journal, nothing rolled back";
    EXPECT_FALSE(journal_left(env::standard(), "a.txt")) << d.name << ": retired";
  }
}

// A journal is made only where none is there; a link put in its place is
// never followed, and the write is then refused.
TEST(journal, a_link_in_its_place_is_not_followed) {
  const harness::current_scratch_dir work("journal-link");
  write_file("a.txt", "1  A  70.0\n");
  write_file("victim", "keep me\n");
  fs::create_symlink("victim", "a.txt.journal");
  in_place_writer w(env::standard(), "a.txt");
  EXPECT_EQ(w.open(), access_kind::not_opened);
  EXPECT_EQ(read_file("victim"), "keep me\n");
  EXPECT_EQ(may_write(env::standard(), "a.txt", true), access_kind::ok)
      << "the owner replaces the file instead";
}

// Runs `write` in a child process in a read-only directory that holds
// a.txt (`before`, writable by all), as "nobody" when the tests run as root
// (root ignores permission bits), so that no journal can be made; SIGXFSZ
// is ignored there, as the grade book does. The child's exit status (0
// where `write` returned true, 1 where not, 2 where it could not be set up)
// and a.txt's bytes afterwards.
struct child_write {
  int status;
  std::optional<std::string> after;
};
child_write in_read_only_directory(const std::string& before, const std::function<bool()>& write) {
  const harness::current_scratch_dir work("unprotected");
  write_file("a.txt", before);
  fs::permissions("a.txt", fs::perms::all);
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const pid_t child = fork();
  if (child == 0) {
    if (!harness::become_nobody()) {
      _exit(2);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    _exit(write() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  fs::permissions(".", fs::perms::owner_all);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 3, read_file("a.txt")};
}

// Sets the largest file this process may write; false where it cannot.
bool limit_file_size(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Where no journal can be made and the old bytes cannot be written back
// either (here the file-size limit drops below where the overwrite began,
// as a disk that fails would), the writer says the file may be torn.
TEST(unprotected, a_failed_write_whose_restore_fails_too_is_told) {
  const std::string before(100000, 'a');
  std::string after = before;
  after[10] = 'b';
  const child_write result = in_read_only_directory(before, [&] {
    in_place_writer w(env::standard(), "a.txt");
    if (w.open() != access_kind::ok || !w.put(std::string_view(after).substr(0, 50000)) ||
        !limit_file_size(5) || w.put(std::string_view(after).substr(50000))) {
      return false;
    }
    return !w.finish() && w.damaged();
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.after, before) << "what is told: the file is torn indeed";
}

// A write that fails where no journal protects it: the old bytes held in
// memory go back, and the writer does not say the file may be torn.
TEST(unprotected, a_failed_write_puts_the_old_bytes_back) {
  const std::string before = "1  A  70.0\n2  B  80.0\n";
  const std::string after = "1  A  70.0\n2  B  100.0\n";
  const child_write result = in_read_only_directory(before, [&] {
    in_place_writer w(env::standard(), "a.txt");
    if (w.open() != access_kind::ok || !limit_file_size(before.size())) {
      return false;
    }
    const bool put = put_in_pieces(w, after, 7);
    return !w.finish() && !put && !w.damaged();
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.after, before);
}

// The address space this process has, in bytes (Linux); 0 where unknown.
rlim_t address_space() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Where the old bytes cannot be held, the write is refused before a byte of
// the file changes, rather than made unprotected.
TEST(unprotected, too_little_memory_to_hold_the_old_bytes_refuses_the_write) {
  if (harness::kSanitized) {
    GTEST_SKIP() << "a sanitizer needs more address space than any limit leaves";
  }
  const std::string before(32u << 20, 'a');
  std::string after = before;
  after[0] = 'b';
  const child_write result = in_read_only_directory(before, [&] {
    in_place_writer w(env::standard(), "a.txt");
    const rlim_t room = address_space() + (8u << 20);
    const rlimit limit{room, room};
    if (w.open() != access_kind::ok || address_space() == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
      return false;
    }
    const bool put = w.put(after);
    return !put && !w.finish() && !w.damaged();
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.after == before) << "a byte of a.txt changed";
}

}  // namespace

}  // namespace zado
