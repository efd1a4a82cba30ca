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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using harness::read_file;
using harness::write_file;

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

class dialogue : public testing::TestWithParam<std::string> {};

TEST_P(dialogue, matches_expected_files) {
  const fs::path cases = DIALOGUE_CASES;
  const fs::path dir = cases / GetParam();
  const bool update = std::getenv("UPDATE_DIALOGUE") != nullptr;
  const harness::scratch_dir work(GetParam());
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

  harness::run_options options;
  options.env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"};
  const harness::run_result run =
      harness::run_program({STUDENT_ZADO_EXE}, work.path(), dir / "input", options);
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
