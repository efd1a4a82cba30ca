// The version information of the Windows executable, read back under wine
// as Windows reads it: build/windows/version_info.exe (tests/version_info.cpp)
// calls GetFileVersionInfoW on student_zado.exe and prints each text in
// UTF-8. The Chinese texts must come back as they were written, which needs
// the code page the resource file names.
//
// Without wine, its prefix (tests/platforms.sh, run by ctest) or the two
// Windows executables (cmake --workflow --preset windows) the test is
// skipped, except in CI, where it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

TEST(version_info, the_windows_program_says_what_it_is) {
  const fs::path exe = STUDENT_ZADO_WINDOWS_EXE;
  const fs::path reader = exe.parent_path() / "version_info.exe";
  const std::string wine = WINE_PROGRAM;
  const char* platforms = std::getenv("ZADO_PLATFORMS");
  std::string missing;
  if (wine.empty() || !fs::exists(wine)) {
    missing = "wine (packages wine, wine64)";
  } else if (platforms == nullptr || !fs::exists(fs::path(platforms) / "prefix.ready")) {
    missing = "the wine prefix of tests/platforms.sh (run by ctest)";
  } else if (!fs::exists(exe) || !fs::exists(reader)) {
    missing = exe.string() + " and version_info.exe (cmake --workflow --preset windows)";
  }
  SKIP_OR_FAIL_WITHOUT(missing);
  harness::run_options options;
  options.env = {"WINEPREFIX=" + (fs::path(platforms) / "prefix").string(), "WINEDEBUG=-all"};
  options.limit = std::chrono::seconds(90);
  const harness::run_result r = harness::run_program(
      {wine, reader.string(), exe.filename().string()}, exe.parent_path(), "/dev/null", options);
  std::string shown;
  for (char c : r.output) {
    if (c != '\r') {  // the C runtime's text mode
      shown += c;
    }
  }
  EXPECT_EQ(r.status, 0) << shown;
  const std::string version = STUDENT_ZADO_VERSION;
  EXPECT_EQ(shown, "FixedFileVersion=" + version +
                       ".0\n"
                       "Translation=080404b0\n"
                       "ProductName=student_zado 成绩记录薄\n"
                       "ProductVersion=" +
                       version +
                       "\n"
                       "FileDescription=成绩记录薄：一个班一门课的学生成绩\n"
                       "FileVersion=" +
                       version +
                       "\n"
                       "LegalCopyright=版权所有 © 2026 student_zado 的开发者\n"
                       "CompanyName=student_zado\n"
                       "InternalName=student_zado\n"
                       "OriginalFilename=student_zado.exe\n");
}

}  // namespace
