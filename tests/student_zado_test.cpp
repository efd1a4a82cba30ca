#include "student_zado.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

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

TEST_F(front_end, stays_in_one_loop_however_often_the_menu_returns) {
  std::string typed;
  for (int k = 0; k < 20000; ++k) {
    typed += "9\n2\n1\n";
  }
  typed += "7\n";
  const std::string out = dialogue(typed);
  EXPECT_NE(out.find("请输入选项："), std::string::npos);
}

}  // namespace

}  // namespace zado
