// Teachers sharing one a.txt as real users of the system (made by users.sh,
// run with setpriv): a change by any of them leaves the file theirs as it
// was (owner, group, permission bits, ACL, extended attributes, other links),
// also in shared, sticky and read-only directories, and a change killed while
// it writes the file in place leaves the old or the new students whole.
// Needs root; skipped without it (failed on CI).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using harness::read_file;
using harness::write_file;

constexpr const char* kExe = STUDENT_ZADO_EXE;

const std::string kCannotOpen = "Cannot open the file!\n";
const std::string kChanged = "修改成功";
const std::string kWay = "请选择：";
const std::string kBefore = "1  A  70.0\n2  B  80.0\n";
const std::string kAfter = "1  A  99.0\n2  B  80.0\n";
const std::string kChange = "3\n1\n1\n99\n2\n";
const std::string kEntry = "1\n7\nG\n66\n0\nx\n0\n2\n";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// What the tests lack to run here: "" when they can run.
std::string missing() {
  if (getuid() != 0) {
    return "root (to run as the test users)";
  }
  if (getpwnam("zado_a") == nullptr || getpwnam("zado_b") == nullptr ||
      getpwnam("zado_c") == nullptr || getgrnam("zado_class") == nullptr) {
    return "the test users (tests/users.sh)";
  }
  if (std::system("command -v setpriv >/dev/null && command -v setfacl >/dev/null") != 0) {
    return "setpriv and setfacl (Debian packages util-linux and acl)";
  }
  return "";
}

uid_t uid_of(const std::string& user) {
  return getpwnam(user.c_str())->pw_uid;
}
gid_t gid_of(const std::string& group) {
  return group == "root" ? 0 : getgrnam(group.c_str())->gr_gid;
}

// The program's command line as `user` (root: as the tests run).
std::vector<std::string> as(const std::string& user) {
  if (user == "root") {
    return {kExe};
  }
  return {"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", kExe};
}

harness::run_options console() {
  harness::run_options options;
  options.env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"};
  options.limit = std::chrono::seconds(60);
  return options;
}

harness::run_result run_as(const std::string& user, const fs::path& dir, const std::string& input,
                           harness::run_options options = console()) {
  static int runs = 0;
  const fs::path in =
      dir.parent_path() / ("input-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  write_file(in, input);
  harness::run_result r = harness::run_program(as(user), dir, in, options);
  fs::remove(in);
  return r;
}

// Sets fs.protected_regular to 2 while it lives, where this machine lets the
// tests set it, and gives it its old value back. The tests that use it are
// run one at a time (ctest RESOURCE_LOCK), as it is one setting for all.
class protected_regular {
 public:
  protected_regular() {
    std::ifstream in(kPath);
    if (in >> old_) {
      std::ofstream out(kPath);
      set_ = static_cast<bool>(out << "2\n");
    }
  }
  ~protected_regular() {
    if (set_) {
      std::ofstream out(kPath);
      out << old_ << "\n";
    }
  }
  protected_regular(const protected_regular&) = delete;
  protected_regular& operator=(const protected_regular&) = delete;
  bool set() const { return set_; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_regular";
  int old_ = 0;
  bool set_ = false;
};

// The raw value of the extended attribute `name` of `path`; nullopt without one.
std::optional<std::string> xattr(const fs::path& path, const char* name) {
  char value[4096];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) {
    return std::nullopt;
  }
  return std::string(value, static_cast<std::size_t>(n));
}

// What makes a.txt the user's file, beyond its bytes.
struct identity {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::optional<std::string> acl;
  std::optional<std::string> note;
  bool operator==(const identity& o) const {
    return uid == o.uid && gid == o.gid && mode == o.mode && acl == o.acl && note == o.note;
  }
};

identity identity_of(const fs::path& file, ino_t* inode = nullptr) {
  struct stat st {};
  stat(file.c_str(), &st);
  if (inode != nullptr) {
    *inode = st.st_ino;
  }
  return {st.st_uid, st.st_gid, st.st_mode & 07777, xattr(file, "system.posix_acl_access"),
          xattr(file, "user.note")};
}

std::ostream& operator<<(std::ostream& os, const identity& i) {
  return os << "uid " << i.uid << " gid " << i.gid << " mode " << std::oct << i.mode << std::dec
            << (i.acl ? " with ACL" : "") << (i.note ? " with user.note" : "");
}

void shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A class directory and its a.txt, and who changes a score there.
struct share_case {
  const char* name;
  mode_t dir_mode;
  std::string dir_group;
  std::string owner;                              // of a.txt
  std::string group;                              // of a.txt
  mode_t mode;                                    // of a.txt
  std::function<void(const fs::path& dir)> more;  // ACL, attributes, links
  std::string changer;
  bool in_place;  // the change writes a.txt itself (same inode)
  bool saves;     // false: refused before the first question
  bool entry;     // the changer's entry appends too
};

void PrintTo(const share_case& c, std::ostream* os) {
  *os << c.name;
}

const auto acl_for_b = [](const fs::path& dir) {
  shell("setfacl -m u:zado_b:rw " + (dir / "a.txt").string());
};
const auto note = [](const fs::path& dir) {
  ASSERT_EQ(setxattr((dir / "a.txt").c_str(), "user.note", "class 3", 7, 0), 0);
};
const auto second_link = [](const fs::path& dir) {
  fs::create_hard_link(dir / "a.txt", dir / "copy-of-a.txt");
};

const share_case kShares[] = {
    {"a_colleague_in_a_shared_group_directory", 0775, "zado_class", "zado_a", "zado_class", 0660,
     nullptr, "zado_b", true, true, true},
    {"root_in_a_shared_group_directory", 0775, "zado_class", "zado_a", "zado_class", 0660, nullptr,
     "root", false, true, false},
    {"the_owner_of_a_file_with_an_ACL_for_a_colleague", 0777, "root", "zado_a", "zado_a", 0600,
     acl_for_b, "zado_a", false, true, false},
    {"the_colleague_an_ACL_lets_in", 0777, "root", "zado_a", "zado_a", 0600, acl_for_b, "zado_b",
     true, true, true},
    {"the_owner_of_a_file_with_extended_attributes", 0777, "root", "zado_a", "zado_a", 0644, note,
     "zado_a", false, true, false},
    {"the_owner_of_a_file_with_a_second_hard_link", 0777, "root", "zado_a", "zado_a", 0644,
     second_link, "zado_a", true, true, false},
    {"a_colleague_in_a_sticky_directory", 01777, "root", "zado_a", "zado_a", 0666, nullptr,
     "zado_b", true, true, true},
    {"the_owner_in_a_sticky_directory", 01777, "root", "zado_a", "zado_a", 0666, nullptr, "zado_a",
     false, true, true},
    {"a_colleague_in_a_read_only_directory", 0555, "root", "zado_a", "zado_a", 0666, nullptr,
     "zado_b", true, true, true},
    {"a_colleague_the_file_does_not_let_write", 0777, "root", "zado_a", "zado_a", 0644, nullptr,
     "zado_b", true, false, false},
};

class shared_file : public testing::TestWithParam<share_case> {};

TEST_P(shared_file, a_change_keeps_the_file_its_owners) {
  SKIP_OR_FAIL_WITHOUT(missing());
  const share_case& c = GetParam();
  const protected_regular sticky_rules;
  const harness::scratch_dir work("share");
  fs::permissions(work.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path dir = work.path() / "class";
  const fs::path file = dir / "a.txt";
  fs::create_directory(dir);
  write_file(file, kBefore);
  ASSERT_EQ(chown(file.c_str(), uid_of(c.owner), gid_of(c.group)), 0);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  if (c.more) {
    c.more(dir);
  }
  ASSERT_EQ(chown(dir.c_str(), 0, gid_of(c.dir_group)), 0);
  ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);
  ino_t inode_before = 0;
  const identity before = identity_of(file, &inode_before);

  const harness::run_result r = run_as(c.changer, dir, kChange);
  EXPECT_EQ(r.status, 0);
  ino_t inode_after = 0;
  EXPECT_EQ(identity_of(file, &inode_after), before);
  if (!c.saves) {
    EXPECT_GE(count(r.output, kCannotOpen), 1u);
    EXPECT_EQ(count(r.output, kWay), 0u) << "refused before the first question";
    EXPECT_EQ(read_file(file), kBefore);
    return;
  }
  EXPECT_EQ(count(r.output, kChanged), 1u) << r.output;
  EXPECT_EQ(read_file(file), kAfter);
  if (c.in_place) {
    EXPECT_EQ(inode_after, inode_before) << "written in place";
  }
  if (fs::exists(dir / "copy-of-a.txt")) {
    EXPECT_EQ(read_file(dir / "copy-of-a.txt"), kAfter) << "the other link sees the change";
  }
  EXPECT_FALSE(fs::exists(dir / "a.txt.journal")) << "the journal is retired and removed";
  // The owner still reads and changes the file, and so does the colleague.
  const harness::run_result owner = run_as(c.owner, dir, "2\n1\n3\n1\n2\n55\n2\n");
  EXPECT_EQ(count(owner.output, kCannotOpen), 0u);
  EXPECT_EQ(count(owner.output, "1\tA\t99.0\n"), 1u);
  EXPECT_EQ(count(owner.output, kChanged), 1u);
  EXPECT_EQ(read_file(file), "1  A  99.0\n2  B  55.0\n");
  EXPECT_EQ(identity_of(file), before);
  if (c.entry) {
    const harness::run_result added = run_as(c.changer, dir, kEntry);
    EXPECT_EQ(count(added.output, kCannotOpen), 0u);
    EXPECT_EQ(read_file(file), "1  A  99.0\n2  B  55.0\n7  G     66.0\n");
    EXPECT_EQ(identity_of(file), before);
  }
}

INSTANTIATE_TEST_SUITE_P(users, shared_file, testing::ValuesIn(kShares),
                         [](const testing::TestParamInfo<share_case>& i) { return i.param.name; });

// The file of `students` students, student `who` with `score`.
std::string students_file(int students, int who, int score) {
  std::string text;
  char line[64];
  for (int k = 1; k <= students; ++k) {
    std::snprintf(line, sizeof line, "%d  N%d  %.1f\n", k, k, k == who ? score : 60.0);
    text += line;
  }
  return text;
}

// The line the lookup shows for student `who` of the file `text`: "who Nwho score".
std::string shown_line(const std::string& text, int who) {
  const std::string start = "\n" + std::to_string(who) + "  N" + std::to_string(who) + "  ";
  const std::size_t at = text.find(start) + start.size();
  return std::to_string(who) + " N" + std::to_string(who) + " " +
         text.substr(at, text.find('\n', at) - at) + "\n";
}

// Starts a change as `user` and kills it just after it has saved `old_bytes`
// bytes of the file in the journal, that is as it starts to overwrite the
// file, watching for up to `wait` (a change that ends first is not killed
// before then); what came of it, and in `journal` whether the kill left a
// journal of some bytes.
harness::run_result kill_after_journal(bool& journal, const std::string& user, const fs::path& dir,
                                       const std::string& input, std::uintmax_t old_bytes,
                                       std::chrono::microseconds wait) {
  harness::interactive copy(as(user), dir, console());
  copy.type(input);
  const fs::path journal_path = dir / "a.txt.journal";
  const auto give_up = std::chrono::steady_clock::now() + wait;
  std::error_code ec;
  while ((fs::file_size(journal_path, ec) < old_bytes || ec) &&
         std::chrono::steady_clock::now() < give_up) {
  }
  harness::run_result r = copy.kill();
  journal = r.signal != 0 && fs::file_size(journal_path, ec) > 0 && !ec;
  return r;
}

// Changes killed while they write a.txt in place (a colleague's change in a
// sticky directory), at random moments and just after the journal is
// written: the next command, the colleague's or the owner's, finds exactly
// the old or the new students, and a later change holds.
TEST(users_kill, a_change_in_place_killed_at_any_moment_leaves_old_or_new_whole) {
  SKIP_OR_FAIL_WITHOUT(missing());
  if (!harness::run_under().empty()) {
    GTEST_SKIP() << "timed kills are not run under " << std::getenv("ZADO_RUN_UNDER");
  }
  const protected_regular sticky_rules;
  const harness::scratch_dir work("kill-in-place");
  fs::permissions(work.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path dir = work.path() / "class";
  const fs::path file = dir / "a.txt";
  fs::create_directory(dir);
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  const int students = 100000;
  const int who = 50000;
  std::string current = students_file(students, who, 60);
  write_file(file, current);
  ASSERT_EQ(chown(file.c_str(), uid_of("zado_a"), uid_of("zado_a")), 0);
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  const identity before = identity_of(file);
  const auto change = [&](int score) {
    return "3\n1\n" + std::to_string(who) + "\n" + std::to_string(score) + "\n2\n";
  };
  // How long one whole change takes here, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(count(run_as("zado_b", dir, change(60)).output, kChanged), 1u);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  std::mt19937 random(15);
  std::uniform_int_distribution<long> moment(0, whole.count() * 11 / 10);
  int tried = 0;
  int killed = 0;
  int torn = 0;
  int journals = 0;
  for (int round = 0; round < 120; ++round) {
    const int score = 10 + round % 80;
    const std::string next = students_file(students, who, score);
    harness::run_result r;
    if (round % 4 == 3) {
      // Just as the file starts to change: the journal holds its old bytes.
      bool journal = false;
      const std::size_t from = current.find("\n" + std::to_string(who) + "  ");
      r = kill_after_journal(journal, "zado_b", dir, change(score), current.size() - from,
                             whole * 3);
      journals += journal ? 1 : 0;
    } else {
      harness::run_options options = console();
      options.kill_after = std::chrono::microseconds(moment(random));
      r = run_as("zado_b", dir, change(score), options);
    }
    ++tried;
    std::error_code ec;
    if (r.signal != 0) {
      ++killed;
      if (round % 4 != 3) {
        journals += fs::file_size(dir / "a.txt.journal", ec) > 0 && !ec ? 1 : 0;
      }
    }
    // The next command, by either teacher, rolls back what the killed one left.
    const std::string next_user = round % 2 == 0 ? "zado_a" : "zado_b";
    const harness::run_result look =
        run_as(next_user, dir, "4\n1\n" + std::to_string(who) + "\n2\n");
    const std::optional<std::string> now = read_file(file);
    const bool whole_file = now == current || now == next;
    torn += whole_file ? 0 : 1;
    ASSERT_TRUE(whole_file) << "round " << round << ": a.txt is a mix";
    EXPECT_EQ(count(look.output, shown_line(*now, who)), 1u)
        << "round " << round << ": the lookup shows the student as the file holds it";
    if (r.signal == 0) {
      EXPECT_EQ(now, next) << "round " << round << ": ended without the change";
    }
    EXPECT_EQ(identity_of(file), before);
    current = *now;
  }
  ASSERT_EQ(count(run_as("zado_a", dir, change(91)).output, kChanged), 1u);
  EXPECT_EQ(read_file(file), students_file(students, who, 91));
  // In the sticky directory only the colleague who made it may remove it.
  EXPECT_EQ(read_file(dir / "a.txt.journal").value_or(""), "") << "the journal is retired";
  std::printf("changes in place tried: %d, killed: %d (%d with a journal left), torn files: %d\n",
              tried, killed, journals, torn);
  EXPECT_GT(killed, 20) << "the kills missed the program";
  EXPECT_GT(journals, 5) << "the kills missed the write in place";
}

// A copy killed while writing the file in place, then a colleague who may
// read a.txt but not write it: the colleague reads the old students through
// the journal and writes nothing; the next teacher who may write rolls back.
TEST(users_kill, a_reader_who_cannot_write_reads_through_the_journal) {
  SKIP_OR_FAIL_WITHOUT(missing());
  const harness::scratch_dir work("read-through");
  fs::permissions(work.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path dir = work.path() / "class";
  const fs::path file = dir / "a.txt";
  fs::create_directory(dir);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const int students = 100000;
  const std::string old = students_file(students, 1, 60);
  write_file(file, old);
  // A second link makes the owner's change write in place.
  fs::create_hard_link(file, dir / "copy-of-a.txt");
  ASSERT_EQ(chown(file.c_str(), uid_of("zado_a"), uid_of("zado_a")), 0);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  // Killed once it has written the file to its end (a score of one more
  // digit makes it a byte longer), before it retires the journal.
  bool left = false;
  for (int tries = 0; tries < 20 && !left; ++tries) {
    harness::interactive copy(as("zado_a"), dir, console());
    copy.type("3\n1\n1\n100\n2\n");
    std::error_code ec;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((fs::file_size(file, ec) == old.size() || ec) &&
           std::chrono::steady_clock::now() < give_up) {
    }
    copy.kill();
    left = fs::file_size(dir / "a.txt.journal", ec) > 0 && !ec;
    if (!left) {
      write_file(file, old);  // it finished: the old students again for the next try
    }
  }
  ASSERT_TRUE(left) << "no change was killed with its journal left";
  const std::optional<std::string> half = read_file(file);
  EXPECT_NE(half, old) << "the kill came after the file was written";
  const harness::run_result reader = run_as("zado_c", dir, "4\n1\n1\n2\n");
  EXPECT_EQ(count(reader.output, "1 N1 60.0\n"), 1u) << "the old student is shown";
  EXPECT_EQ(read_file(file), half) << "the reader writes nothing";
  const harness::run_result refused = run_as("zado_c", dir, kChange);
  EXPECT_GE(count(refused.output, kCannotOpen), 1u);
  EXPECT_EQ(count(refused.output, kWay), 0u);
  const harness::run_result owner = run_as("zado_a", dir, "4\n1\n1\n2\n");
  EXPECT_EQ(count(owner.output, "1 N1 60.0\n"), 1u);
  EXPECT_EQ(read_file(file), old) << "the owner's command rolled the change back";
  EXPECT_FALSE(fs::exists(dir / "a.txt.journal"));
}

}  // namespace
