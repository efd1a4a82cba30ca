#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[1 << 16];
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
  if (pipe(out) != 0) {
    return result;
  }
  std::vector<std::string> command = run_under();
  command.insert(command.end(), argv.begin(), argv.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input.c_str(), O_RDONLY);
    if (in < 0 || chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    for (const std::string& e : options.env) {
      putenv(const_cast<char*>(e.c_str()));
    }
    if (options.file_size_limit) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(127);
      }
    }
    if (options.unprivileged && getuid() == 0) {
      const gid_t nobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
        _exit(127);
      }
    }
    std::vector<char*> args;
    for (const std::string& a : command) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + options.limit;
  bool kill_due = options.kill_after.has_value();
  char buffer[65536];
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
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
  if (!result.timed_out && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

scratch_dir::scratch_dir(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / ("zado-" + name + "-XXXXXX")).string();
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

current_scratch_dir::~current_scratch_dir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace harness
