// What the tests that run the real program share: scratch directories,
// whole-file reads and writes, and running a process with scripted input,
// its output captured and a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// True on a CI machine (CI set and not "false"), where a test that lacks
// what it needs fails instead of being skipped.
bool in_ci();

// True in a build with AddressSanitizer, which holds on to freed memory and
// needs more address space than a memory limit leaves: the tests of memory
// leave those parts out there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// In a process about to run as another user: where it runs as root, drops
// every group and becomes the user "nobody" (uid and gid 65534); false
// where that fails. Does nothing and is true for any other user.
bool become_nobody();

namespace fs = std::filesystem;

// The bytes of the file at `path`; nullopt when it cannot be read.
std::optional<std::string> read_file(const fs::path& path);

// Makes the file at `path` hold exactly `bytes`.
void write_file(const fs::path& path, const std::string& bytes);

// `text` in GBK, as the program prints it at a GBK console; bytes that are
// not UTF-8, and characters GBK lacks, are kept as they are, as the program
// keeps the bytes of names. The test fails where iconv has no GBK.
std::string to_gbk(const std::string& text);

struct run_result {
  std::string output;  // everything written to standard output
  int status = -1;     // exit status; -1 when the program did not exit normally
  int signal = 0;      // the signal that ended the program, if one did
  bool timed_out = false;
  // The program's peak resident memory in KiB, when watched: sampled as its
  // output arrives, so the last stretch after its last output is not seen.
  long peak_rss_kb = 0;
};

struct run_options {
  std::vector<std::string> env;  // "NAME=value" entries added to the environment
  std::chrono::milliseconds limit{std::chrono::seconds(20)};  // killed after this
  // Killed with SIGKILL this long after the start, as a crash would end it.
  std::optional<std::chrono::microseconds> kill_after;
  // The largest file the program may write (as by "ulimit -f"). The program
  // gets SIGXFSZ as it would from a shell; the grade book ignores it itself.
  std::optional<std::uintmax_t> file_size_limit;
  // The most memory the program may map, in bytes (as by "ulimit -v").
  std::optional<std::uintmax_t> memory_limit;
  // Run as the unprivileged user "nobody" when the tests run as root, so
  // that permission bits hold; the directory must then be open to all.
  bool unprivileged = false;
  bool keep_output = true;    // false: standard output is read and thrown away
  bool watch_memory = false;  // sample the peak resident memory (Linux)
};

// The command the program runs under (e.g. valgrind), as the words of the
// environment variable ZADO_RUN_UNDER; empty when it is not set.
std::vector<std::string> run_under();

// Runs `argv` (argv[0] a path) in `dir`, with the file `input` as standard
// input and standard output to a pipe, under run_under() when that is set.
run_result run_program(const std::vector<std::string>& argv, const fs::path& dir,
                       const fs::path& input, const run_options& options = {});

// A program that the test talks to while it runs: started in `dir` with
// pipes for standard input and output (under run_under() when that is set),
// its answers typed one by one, its output read as it comes. Killed when the
// object goes, if it still runs. The options' env, file_size_limit and
// unprivileged apply; its limit bounds each wait.
class interactive {
 public:
  interactive(const std::vector<std::string>& argv, const fs::path& dir,
              const run_options& options = {});
  interactive(const interactive&) = delete;
  interactive& operator=(const interactive&) = delete;
  ~interactive();

  // Writes `text` to the program's standard input; false when it cannot be
  // written (the program has ended).
  bool type(const std::string& text);
  // Waits until the output after the last text waited for holds `text`, and
  // moves past it; false when the program ended or the limit passed first.
  bool wait_for(const std::string& text);
  // Closes the program's standard input, as the end of typed input.
  void end_input();
  // Waits for the program to end (killed at the limit), with all its output.
  run_result finish();
  // Kills the program with SIGKILL at once, and waits for it.
  run_result kill();
  // Everything the program wrote so far.
  const std::string& output() const { return output_; }
  // The program's process id, to signal it or change its limits.
  int pid() const { return pid_; }

 private:
  // Reads what output is there, waiting up to `wait`; false at its end.
  bool read_some(std::chrono::milliseconds wait);
  run_result reap(bool killed);

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::chrono::milliseconds limit_;
  std::string output_;
  std::size_t seen_ = 0;  // output before this has been waited for
  bool ended_ = false;    // the output reached its end
};

// A fresh directory under the system's temporary one, removed with its
// contents when the object goes.
class scratch_dir {
 public:
  explicit scratch_dir(const std::string& name);
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  ~scratch_dir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A scratch directory that is the process's current directory while the
// object lives; the previous one is current again afterwards.
class current_scratch_dir {
 public:
  explicit current_scratch_dir(const std::string& name);
  current_scratch_dir(const current_scratch_dir&) = delete;
  current_scratch_dir& operator=(const current_scratch_dir&) = delete;
  ~current_scratch_dir();
  const fs::path& path() const { return dir_.path(); }

 private:
  fs::path previous_;
  scratch_dir dir_;
};

}  // namespace harness

// In a test: where `missing` (what the test lacks, e.g. "wine") is not
// empty, fails the test on a CI machine and skips it elsewhere.
#define SKIP_OR_FAIL_WITHOUT(missing)          \
  do {                                         \
    if (!(missing).empty()) {                  \
      if (harness::in_ci()) {                  \
        FAIL() << "missing " << (missing);     \
      }                                        \
      GTEST_SKIP() << "missing " << (missing); \
    }                                          \
  } while (false)
