/*
 * Starts real programs with fork and exec, captures their standard output through pipes and reaps
 * them, and supplies the temporary directories and byte-exact file access such runs need. One path
 * runs a program from an input file to its end in a single call. The other keeps the child and
 * both pipe ends in an object, so that a test can alternate between typing and waiting. Both build
 * the child through exec_child() and take the end of the output pipe as the sign that the program
 * is done, so the parent must close its copies of the child's ends first.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

// Converts in rounds of 4096 output bytes. E2BIG only means that the buffer is full, so the next
// round goes on from where src stands. After any other error one input byte is copied unchanged
// and skipped, which also guarantees that the loop ends.
std::string to_gbk(const std::string& text) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert UTF-8 to GBK";
    return text;
  }
  std::string in = text;
  std::string out;
  char* src = in.data();
  std::size_t left = in.size();
  char buffer[4096];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += *src++;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

// An empty CI counts as unset, while any value other than "false", even "0", counts as a CI
// machine.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[1 << 16];
  // The last, short read fails but still delivers bytes, so gcount() is checked too: a file of
  // 70000 bytes comes as 65536, then 4464, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

namespace {

// The peak resident memory of the running process `pid` since its exec, in
// KiB, from /proc; 0 when it cannot be read.
long memory_high_water_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

}  // namespace

// The order matters: once the user id is given up, the process may no longer change its groups.
bool become_nobody() {
  const gid_t nobody = 65534;
  return getuid() != 0 ||
         (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0);
}

namespace {

// In a child just forked: takes `options`' environment, file-size and
// memory limits and user, and runs `command`; never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& command, const run_options& options) {
  for (const std::string& e : options.env) {
    // putenv() keeps the pointer instead of copying, so the strings in options must stay alive
    // until the exec.
    putenv(const_cast<char*>(e.c_str()));
  }
  // The limits are set while the process may still be root, since an ordinary user cannot raise a
  // hard limit. Failures leave by _exit(), so that the copied test process runs no exit handlers
  // and flushes no inherited buffers; the parent then sees status 127.
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(127);
    }
  }
  if (options.memory_limit) {
    const rlimit limit{*options.memory_limit, *options.memory_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(127);
    }
  }
  if (options.unprivileged && !become_nobody()) {
    _exit(127);
  }
  std::vector<char*> args;
  for (const std::string& a : command) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

std::vector<std::string> run_under() {
  std::vector<std::string> words;
  if (const char* under = std::getenv("ZADO_RUN_UNDER")) {
    std::istringstream in(under);
    for (std::string w; in >> w;) {
      words.push_back(w);
    }
  }
  return words;
}

run_result run_program(const std::vector<std::string>& argv, const fs::path& dir,
                       const fs::path& input, const run_options& options) {
  run_result result;
  int out[2];
  // Close-on-exec, so that programs started at the same time by other
  // threads do not keep this pipe open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    return result;
  }
  std::vector<std::string> command = run_under();
  command.insert(command.end(), argv.begin(), argv.end());
  const pid_t pid = fork();
  if (pid == 0) {
    // The input is opened before chdir(), so a relative path is resolved against the caller's
    // directory, not against dir.
    const int in = open(input.c_str(), O_RDONLY);
    if (in < 0 || chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    exec_child(command, options);
  }
  // While the parent held this write end, read() would never report the end of the output.
  close(out[1]);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + options.limit;
  bool kill_due = options.kill_after.has_value();
  char buffer[65536];
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // After this kill the loop goes on, so that output still in the pipe is collected up to its
    // end; passing the time limit below stops reading at once.
    if (kill_due && now >= start + *options.kill_after) {
      kill(pid, SIGKILL);
      kill_due = false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (kill_due) {
      const auto to_kill =
          std::chrono::duration_cast<std::chrono::milliseconds>(start + *options.kill_after - now);
      // poll() counts whole milliseconds, so the wait is rounded down. With kill_after at 2500
      // microseconds, poll() waits at most 2 ms and the remaining half millisecond is spent
      // yielding, which keeps the kill from coming late by a rounded-up wait.
      left = std::min(left, to_kill);
      if (left.count() <= 0) {
        // Less than a millisecond to go: wait for it without blocking.
        std::this_thread::yield();
        continue;
      }
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    if (options.watch_memory) {
      result.peak_rss_kb = std::max(result.peak_rss_kb, memory_high_water_kb(pid));
    }
    if (options.keep_output) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A run past its limit keeps status -1, even if the program managed to exit just before the
  // signal reached it.
  if (!result.timed_out && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

interactive::interactive(const std::vector<std::string>& argv, const fs::path& dir,
                         const run_options& options)
    : limit_(options.limit) {
  // A program that ends while answers are typed must not end the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    return;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> command = run_under();
  command.insert(command.end(), argv.begin(), argv.end());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    // dup2() clears close-on-exec on the copies, so only these two survive the exec. If the
    // program kept in[1], it would hold its own input open and never see its end.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    exec_child(command, options);
  }
  close(in[0]);
  close(out[1]);
  pid_ = pid;
  in_ = in[1];
  out_ = out[0];
  if (pid < 0) {
    close(in_);
    close(out_);
    in_ = out_ = -1;
  }
}

interactive::~interactive() {
  if (pid_ > 0) {
    kill();
  }
}

// A pipe may accept only part of the text, so writing resumes after the bytes already taken. Once
// the input is closed the result is false, even for an empty text.
bool interactive::type(const std::string& text) {
  std::size_t done = 0;
  while (in_ >= 0 && done < text.size()) {
    const ssize_t put = write(in_, text.data() + done, text.size() - done);
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return in_ >= 0;
}

// True means only that the output has not ended, not that something arrived: a wait that runs out
// also gives true. Callers therefore need a deadline of their own.
bool interactive::read_some(std::chrono::milliseconds wait) {
  if (out_ < 0 || ended_) {
    return false;
  }
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
    return true;
  }
  char buffer[65536];
  const ssize_t got = read(out_, buffer, sizeof buffer);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool interactive::wait_for(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  for (;;) {
    // The search covers everything from seen_ on, not just the newest bytes, because a text may be
    // split between two reads. If the output is "menu>menu>", two waits for "menu>" move seen_ to
    // 5 and then 10, and a third needs new output.
    const std::size_t at = output_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(left)) {
      return false;
    }
  }
}

void interactive::end_input() {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
}

// Closing the input first lets a program that is waiting for an answer meet the end of input and
// finish by itself.
run_result interactive::finish() {
  end_input();
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  bool late = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    if (!read_some(left)) {
      break;
    }
  }
  return reap(late);
}

run_result interactive::kill() {
  return reap(true);
}

// The common end of finish(), kill() and the destructor. It sets pid_ to -1 once the child is
// reaped, so a later call returns an empty result and never signals a process id that may have
// been reused. timed_out is set for every killed program, also when the test asked for the kill.
run_result interactive::reap(bool killed) {
  run_result result;
  if (pid_ <= 0) {
    return result;
  }
  if (killed) {
    ::kill(pid_, SIGKILL);
  }
  end_input();
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  // Output written before the kill is still in the pipe and is drained here. The limit bounds
  // this, since a process started by the program could hold the pipe open.
  while (std::chrono::steady_clock::now() < deadline && read_some(std::chrono::milliseconds(100))) {
  }
  close(out_);
  out_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  result.output = output_;
  result.timed_out = killed;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

scratch_dir::scratch_dir(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / ("zado-" + name + "-XXXXXX")).string();
  // mkdtemp() replaces the Xs within the string itself, so pattern then holds the real name; on
  // failure path_ stays empty.
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  }
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  // A test may have taken the write bit off its directory.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

current_scratch_dir::current_scratch_dir(const std::string& name)
    : previous_(fs::current_path()), dir_(name) {
  fs::current_path(dir_.path());
}

// This body runs before dir_ is destroyed, so the process has left the directory by the time it is
// removed. The error_code form keeps the destructor from throwing.
current_scratch_dir::~current_scratch_dir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace harness
