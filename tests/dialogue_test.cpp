// Runs the real grade book on each case under tests/dialogue/ and compares
// what it printed, and what it left in "a.txt", with the case's files:
//
//   input       what the user types (standard input)
//   before.txt  "a.txt" before the run; without it there is no file
//   prepare     optional shell lines run in the directory before the program
//   output      what the program must print, byte for byte
//   after.txt   "a.txt" after the run; without it the file must be as before
//   consoles    optional: the consoles the case applies to, one name a line,
//               with "#" lines saying why the others are left out
//   raw         optional: the grade files (before.txt, after.txt) are kept as
//               their bytes at every console, for files in an encoding of
//               their own; after.<console>.txt, where there is one, is the
//               file after the run at that console
//
// The files are written in UTF-8. Every case runs at each console:
//
//   utf8  the Linux executable under a UTF-8 locale
//   gbk   the Linux executable under a GBK locale; every file of the case is
//         converted to GBK first
//   wine  the Windows executable under wine with code page 936; the files are
//         converted to GBK and their line ends to CR LF, as a Windows user
//         types them and as text mode writes them
//
// Each case runs in a fresh temporary directory, with output to a pipe and a
// time limit. UPDATE_DIALOGUE=1 writes the outputs seen at the utf8 console as
// the expected ones.
//
// The GBK locale and the wine prefix are made by platforms.sh: by ctest once
// for all tests (ZADO_PLATFORMS names the directory), otherwise by this
// program at start. Without wine or the Windows executable the wine runs are
// skipped, except in CI, where they fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using harness::read_file;
using harness::to_gbk;
using harness::write_file;

enum class console_kind { utf8, gbk, wine };

const char* name_of(console_kind k) {
  switch (k) {
    case console_kind::utf8:
      return "utf8";
    case console_kind::gbk:
      return "gbk";
    case console_kind::wine:
      return "wine";
  }
  return "";
}

void PrintTo(console_kind k, std::ostream* os) {
  *os << name_of(k);
}

// `text` with every line feed not already after a carriage return made CR LF.
std::string to_crlf(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n' && (k == 0 || text[k - 1] != '\r')) {
      out += '\r';
    }
    out += text[k];
  }
  return out;
}

// A case's file as the console `k` sees it; `raw` files as they are.
std::optional<std::string> for_console(const std::optional<std::string>& text, console_kind k,
                                       bool raw = false) {
  if (!text || k == console_kind::utf8 || raw) {
    return text;
  }
  const std::string gbk = to_gbk(*text);
  return k == console_kind::wine ? to_crlf(gbk) : gbk;
}

// The directory that platforms.sh set up: the one ctest named, or else one
// this program makes when a test first needs it and takes down at the end.
class platforms : public testing::Environment {
 public:
  static const fs::path& dir() {
    if (dir_.empty()) {
      if (const char* given = std::getenv("ZADO_PLATFORMS"); given != nullptr && *given != '\0') {
        dir_ = given;
      } else {
        own_ = std::make_unique<harness::scratch_dir>("platforms");
        dir_ = own_->path() / "p";
        script("up", DIALOGUE_CONSOLES);
      }
    }
    return dir_;
  }

  void TearDown() override {
    if (own_) {
      script("down", "");
      own_.reset();
    }
  }

 private:
  static void script(const std::string& what, const std::string& consoles) {
    const std::string command = "sh '" + std::string(PLATFORMS_SCRIPT) + "' " + what + " '" +
                                dir_.string() + "' '" + consoles + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << command << " failed";
    }
  }

  static inline fs::path dir_;
  static inline std::unique_ptr<harness::scratch_dir> own_;
};

// The consoles the tests run at, as configured (STUDENT_ZADO_CONSOLES).
std::vector<console_kind> consoles() {
  std::vector<console_kind> all;
  const std::string configured = "," DIALOGUE_CONSOLES ",";
  for (console_kind k : {console_kind::utf8, console_kind::gbk, console_kind::wine}) {
    if (configured.find("," + std::string(name_of(k)) + ",") != std::string::npos) {
      all.push_back(k);
    }
  }
  return all;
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

// Whether the case's "consoles" file, if it has one, names `k`.
bool applies_to(const fs::path& dir, console_kind k) {
  const std::optional<std::string> listed = read_file(dir / "consoles");
  if (!listed) {
    return true;
  }
  std::istringstream lines(*listed);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == name_of(k)) {
      return true;
    }
  }
  return false;
}

class dialogue : public testing::TestWithParam<std::tuple<std::string, console_kind>> {};

TEST_P(dialogue, matches_expected_files) {
  const auto& [name, k] = GetParam();
  const fs::path cases = DIALOGUE_CASES;
  const fs::path dir = cases / name;
  if (!applies_to(dir, k)) {
    GTEST_SKIP() << "the case's consoles file leaves out " << name_of(k);
  }
  const bool update = std::getenv("UPDATE_DIALOGUE") != nullptr && k == console_kind::utf8;
  const harness::scratch_dir work(name);
  const fs::path file = work.path() / "a.txt";

  harness::run_options options;
  std::vector<std::string> argv = {STUDENT_ZADO_EXE};
  if (k == console_kind::utf8) {
    options.env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"};
  } else {
    const fs::path locale = platforms::dir() / "locale";
    if (!fs::exists(locale / "zh_CN.GBK" / "LC_CTYPE")) {
      FAIL() << "no GBK locale: localedef -i zh_CN -f GBK failed (package locales)";
    }
    options.env = {"LOCPATH=" + locale.string(), "LC_ALL=zh_CN.GBK", "LANG=zh_CN.GBK", "TERM=dumb"};
  }
  if (k == console_kind::wine) {
    const std::string wine = WINE_PROGRAM;
    const fs::path exe = STUDENT_ZADO_WINDOWS_EXE;
    std::string missing;
    if (!fs::exists(wine) || !fs::exists(platforms::dir() / "prefix.ready")) {
      missing = "wine (packages wine, wine64) and its prefix";
    } else if (!fs::exists(exe)) {
      missing = exe.string() + " (cmake --workflow --preset windows)";
    }
    SKIP_OR_FAIL_WITHOUT(missing);
    argv = {wine, exe.string()};
    options.env.push_back("WINEPREFIX=" + (platforms::dir() / "prefix").string());
    options.env.push_back("WINEDEBUG=-all");
    options.limit = std::chrono::seconds(60);
  }

  const bool raw = fs::exists(dir / "raw");
  const std::optional<std::string> before = for_console(read_file(dir / "before.txt"), k, raw);
  if (before) {
    write_file(file, *before);
  }
  if (fs::exists(dir / "prepare")) {
    const std::string command =
        "cd '" + work.path().string() + "' && sh '" + (dir / "prepare").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "prepare failed";
  }
  const std::optional<std::string> input = for_console(read_file(dir / "input"), k);
  ASSERT_TRUE(input) << "the case has no input";
  const harness::scratch_dir typed(name + "-input");
  const fs::path input_file = typed.path() / "input";
  write_file(input_file, *input);

  harness::run_result run = harness::run_program(argv, work.path(), input_file, options);
  if (k == console_kind::wine && run.status != 0 && run.output.empty()) {
    // The grade book prints its menu before anything else can fail, so this
    // is wine that did not start the program, which then changed nothing;
    // tried once more.
    std::cerr << "wine started nothing (status " << run.status << "); once more\n";
    run = harness::run_program(argv, work.path(), input_file, options);
  }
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
  const std::optional<std::string> output = for_console(read_file(dir / "output"), k);
  ASSERT_TRUE(output) << "the case has no expected output";
  EXPECT_EQ(run.output, *output);
  const fs::path own_after = dir / ("after." + std::string(name_of(k)) + ".txt");
  const fs::path after_file = raw && fs::exists(own_after) ? own_after : dir / "after.txt";
  const std::optional<std::string> expected_after =
      fs::exists(after_file) ? for_console(read_file(after_file), k, raw) : before;
  EXPECT_EQ(after, expected_after) << "a.txt after the run";
}

INSTANTIATE_TEST_SUITE_P(
    cases, dialogue,
    testing::Combine(testing::ValuesIn(case_names()), testing::ValuesIn(consoles())),
    [](const testing::TestParamInfo<std::tuple<std::string, console_kind>>& param) {
      std::string name = std::get<0>(param.param) + "_" + name_of(std::get<1>(param.param));
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return name;
    });

const testing::Environment* const kPlatforms = testing::AddGlobalTestEnvironment(new platforms);

}  // namespace
