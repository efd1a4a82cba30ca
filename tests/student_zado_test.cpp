#include "dialogue/student_zado.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zado {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClear = "<clear>";

// The whole dialogue on string streams, each clearing of the screen marked.
std::string dialogue(const std::string& typed) {
  std::istringstream in(typed);
  std::ostringstream out;
  console c{in, out};
  c.clear = [&out] { out << kClear; };
  EXPECT_EQ(run(c), 0);
  return out.str();
}

// What stood on the screen after each clearing, in order.
std::vector<std::string> screens(const std::string& output) {
  std::vector<std::string> result;
  std::size_t at = output.find(kClear);
  while (at != std::string::npos) {
    const std::size_t from = at + std::string(kClear).size();
    at = output.find(kClear, from);
    result.push_back(output.substr(from, at == std::string::npos ? at : at - from));
  }
  return result;
}

class front_end : public testing::Test {
 protected:
  void SetUp() override { std::ofstream("a.txt") << "1  A  70.0\n"; }

 private:
  harness::current_scratch_dir here_{"front"};
};

TEST_F(front_end, blanks_the_screen_before_the_menu_and_before_each_command) {
  const std::string out = dialogue("2\n1\n6\n1\n9\n7\n");
  const std::vector<std::string> seen = screens(out);
  ASSERT_GE(seen.size(), 8u) << out;
  EXPECT_TRUE(seen[0].empty()) << "the start";
  EXPECT_NE(seen[1].find("请输入选项："), std::string::npos) << "the menu";
  EXPECT_EQ(seen[2].find("\t\t\t全部的学生信息：\n"), 0u) << "the list, on a blank screen";
  EXPECT_NE(seen[2].find("是否返回？"), std::string::npos) << "the return question below it";
  EXPECT_NE(seen[3].find("请输入选项："), std::string::npos) << "the menu again";
  EXPECT_EQ(seen.back(), "") << "option 7 ends on a blank screen";
  for (const std::string& screen : seen) {
    EXPECT_EQ(screen.find("请输入选项：", 1), screen.rfind("请输入选项：")) << "one menu a screen";
  }
}

TEST_F(front_end, ends_at_every_prompt_when_the_input_runs_out) {
  for (const char* typed : {"", "2", "2\n1\n", "1\n5 E", "3\n1", "3\n1\n1\n", "4\n2", "x"}) {
    const std::string out = dialogue(typed);
    EXPECT_EQ(out.back(), '\n') << '"' << typed << '"';
  }
  std::ifstream in("a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1  A  70.0\n")
      << "nothing half-entered was written";
}

// A stream buffer that keeps nothing but counts the menus written into it
// (each ends with the prompt for an option).
class menus_counted : public std::streambuf {
 public:
  std::size_t menus = 0;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    see(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char one = traits_type::to_char_type(c);
      see(std::string_view(&one, 1));
    }
    return c;
  }

 private:
  // Counts the prompts that end in `bytes`; the end of the bytes before
  // them is kept, for a prompt that began there.
  void see(std::string_view bytes) {
    tail_.append(bytes);
    for (std::size_t at = tail_.find(kPrompt); at != std::string::npos;
         at = tail_.find(kPrompt, at + 1)) {
      ++menus;
    }
    const std::size_t keep = kPrompt.size() - 1;
    if (tail_.size() > keep) {
      tail_.erase(0, tail_.size() - keep);
    }
  }
  static constexpr std::string_view kPrompt = "\t\t\t 请输入选项：";
  std::string tail_;
};

// What one session of `returns` trips (an invalid option, the list, back
// to the menu) gave: the menus shown, and the peak resident memory of the
// process it ran in, a fresh child of this one, in KiB.
struct session {
  std::size_t menus = 0;
  long peak_kb = 0;
};

// Runs a session of `returns` trips in a child process and reports it.
session trips_in_a_child(int returns) {
  std::string typed;
  for (int k = 0; k < returns; ++k) {
    typed += "9\n2\n1\n";
  }
  typed += "7\n";
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    ADD_FAILURE() << "no fork";
    return {};
  }
  if (child == 0) {
    close(pipe_ends[0]);
    std::istringstream in(typed);
    menus_counted counter;
    std::ostream out(&counter);
    console c{in, out};
    c.clear = [] {};
    const int status = run(c);
    const std::size_t menus = status == 0 ? counter.menus : 0;
    const bool sent = write(pipe_ends[1], &menus, sizeof menus) == sizeof menus;
    _exit(sent ? 0 : 1);
  }
  close(pipe_ends[1]);
  session got;
  if (read(pipe_ends[0], &got.menus, sizeof got.menus) != sizeof got.menus) {
    ADD_FAILURE() << "the session's child ended before it reported";
  }
  close(pipe_ends[0]);
  int status = 0;
  struct rusage usage {};
  EXPECT_EQ(wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the session's child failed";
  got.peak_kb = usage.ru_maxrss;
  return got;
}

// The menu comes back from a loop, not from a call inside the last command:
// each trip shows the menu twice (after the invalid option and after the
// return), and a session of 5000 trips needs no more memory than one of 10.
TEST_F(front_end, stays_in_one_loop_however_often_the_menu_returns) {
  const session few = trips_in_a_child(10);
  const session many = trips_in_a_child(5000);
  EXPECT_EQ(few.menus, 1u + 2 * 10);
  EXPECT_EQ(many.menus, 1u + 2 * 5000);
  // A sanitizer holds on to freed memory: there the menus alone are counted.
  if (!harness::kSanitized) {
    ASSERT_GT(few.peak_kb, 0);
    EXPECT_LE(many.peak_kb, few.peak_kb + 256)
        << "peak resident memory: " << few.peak_kb << " KiB after 10 trips, " << many.peak_kb
        << " KiB after 5000";
  }
}

}  // namespace

}  // namespace zado
