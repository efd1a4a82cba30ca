// Runs the real grade book on each case under tests/dialogue/ and compares
// what it printed, and what it left in "a.txt", with the case's files:
//
//   input       what the user types (standard input)
//   before.txt  "a.txt" before the run; without it there is no file
//   prepare     optional shell lines run in the directory before the program
//   output      what the program must print, byte for byte
//   after.txt   "a.txt" after the run; without it the file must be as before
//
// Each case runs in a fresh temporary directory, with output to a pipe and a
// time limit. UPDATE_DIALOGUE=1 writes the outputs seen as the expected ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

struct run_result {
  std::string output;
  int status = -1;  // exit status, or -1 when the program did not exit normally
  bool timed_out = false;
};

// Runs `argv` in `dir` with `input` as standard input and `env` added to the
// environment; kills it after `limit`.
run_result run_program(const std::vector<std::string>& argv, const fs::path& dir,
                       const fs::path& input, const std::vector<std::string>& env,
                       std::chrono::seconds limit) {
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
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
    for (const std::string& e : env) {
      putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  run_result result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.timed_out && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(DIALOGUE_CASES)) {
    if (entry.is_directory()) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory under the system's temporary one, removed afterwards.
class scratch_dir {
 public:
  explicit scratch_dir(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / ("zado-" + name + "-XXXXXX")).string();
    path_ = mkdtemp(pattern.data());
  }
  ~scratch_dir() {
    std::error_code ec;
    // A case may have taken the write bit off its directory.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class dialogue : public testing::TestWithParam<std::string> {};

TEST_P(dialogue, matches_expected_files) {
  const fs::path cases = DIALOGUE_CASES;
  const fs::path dir = cases / GetParam();
  const bool update = std::getenv("UPDATE_DIALOGUE") != nullptr;
  const scratch_dir work(GetParam());
  const fs::path file = work.path() / "a.txt";

  const std::optional<std::string> before = read_file(dir / "before.txt");
  if (before) {
    write_file(file, *before);
  }
  if (fs::exists(dir / "prepare")) {
    const std::string command =
        "cd '" + work.path().string() + "' && sh '" + (dir / "prepare").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "prepare failed";
  }

  const run_result run = run_program({STUDENT_ZADO_EXE}, work.path(), dir / "input",
                                     {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"},
                                     std::chrono::seconds(20));
  ASSERT_FALSE(run.timed_out) << "the program did not end";
  EXPECT_EQ(run.status, 0);

  const std::optional<std::string> after = read_file(file);
  if (update) {
    write_file(dir / "output", run.output);
    if (after != before && after) {
      write_file(dir / "after.txt", *after);
    }
    return;
  }
  const std::optional<std::string> output = read_file(dir / "output");
  ASSERT_TRUE(output) << "the case has no expected output";
  EXPECT_EQ(run.output, *output);
  const std::optional<std::string> expected_after =
      fs::exists(dir / "after.txt") ? read_file(dir / "after.txt") : before;
  EXPECT_EQ(after, expected_after) << "a.txt after the run";
}

INSTANTIATE_TEST_SUITE_P(cases, dialogue, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) {
                               ch = '_';
                             }
                           }
                           return name;
                         });

}  // namespace
