// Runs the Windows grade book at a real console: wine's console, in a tmux
// pane under a UTF-8 locale, with a wine prefix of its own (code page 936).
// The test types with send-keys and reads the screen with capture-pane: the
// menu must be readable Chinese, and a Chinese name typed there must reach
// "a.txt" in GBK, as the Windows program writes it.
//
// Without wine, tmux, localedef or build/windows/student_zado.exe the test
// is skipped, except in CI, where it fails. It makes and removes its own
// prefix, tmux server and locale, and ends only its own wineserver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// The standard output of the shell command `command`.
std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
      out.append(buffer, got);
    }
    pclose(p);
  }
  return out;
}

class wine_console : public testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!fs::exists(WINE_PROGRAM)) {
      missing = "wine (packages wine, wine64)";
    } else if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      missing = "tmux";
    } else if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
      missing = "localedef (package locales)";
    } else if (!fs::exists(STUDENT_ZADO_WINDOWS_EXE)) {
      missing = std::string(STUDENT_ZADO_WINDOWS_EXE) + " (cmake --workflow --preset windows)";
    }
    SKIP_OR_FAIL_WITHOUT(missing);
    fs::create_directories(work());
    const fs::path locale = dir_.path() / "locale";
    fs::create_directories(locale);
    // localedef may warn and exit 1 with a usable locale.
    std::system(("localedef -i zh_CN -f UTF-8 " + quoted((locale / "zh_CN.UTF-8").string()) +
                 " >/dev/null 2>&1")
                    .c_str());
    ASSERT_TRUE(fs::exists(locale / "zh_CN.UTF-8" / "LC_CTYPE")) << "localedef failed";
    env_ = "env LOCPATH=" + quoted(locale.string()) +
           " LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEPREFIX=" +
           quoted(prefix().string());
    prefix_made_ = true;
    // The server that booted the prefix is waited out, so that the prefix is
    // written whole and the console's wine starts a server of its own rather
    // than meet one that is ending.
    const fs::path boot_log = dir_.path() / "wineboot.log";
    ASSERT_EQ(std::system((env_ + " wineboot -i </dev/null >" + quoted(boot_log.string()) +
                           " 2>&1 && " + env_ + " wineserver -w")
                              .c_str()),
              0)
        << "wineboot failed:\n"
        << harness::read_file(boot_log).value_or("");
    const std::string run =
        env_ + " wine cmd /c " + quoted(STUDENT_ZADO_WINDOWS_EXE) + "; sleep 60";
    ASSERT_EQ(std::system((tmux() + " new-session -d -s zado -x 120 -y 45 -c " +
                           quoted(work().string()) + " " + quoted(run))
                              .c_str()),
              0)
        << "tmux could not start";
  }

  void TearDown() override {
    if (prefix_made_) {
      std::system((tmux() + " kill-server >/dev/null 2>&1").c_str());
      std::system(("WINEPREFIX=" + quoted(prefix().string()) + " wineserver -k 2>/dev/null; " +
                   "WINEPREFIX=" + quoted(prefix().string()) + " wineserver -w 2>/dev/null")
                      .c_str());
    }
  }

  fs::path work() const { return dir_.path() / "work"; }
  fs::path prefix() const { return dir_.path() / "prefix"; }
  std::string tmux() const {
    return "tmux -u -f /dev/null -S " + quoted((dir_.path() / "tmux.socket").string());
  }

  // Types `keys` literally, then Enter.
  void type(const std::string& keys) {
    std::system((tmux() + " send-keys -t zado -l " + quoted(keys)).c_str());
    std::system((tmux() + " send-keys -t zado Enter").c_str());
  }

  std::string screen() const { return output_of(tmux() + " capture-pane -p -t zado"); }

  // The screen once it shows `text` at least `count` times; nullopt when it
  // does not within a minute (wine is slow to start).
  std::optional<std::string> screen_showing(const std::string& text, std::size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::string shown = screen();
      std::size_t found = 0;
      for (std::size_t at = shown.find(text); at != std::string::npos;
           at = shown.find(text, at + 1)) {
        ++found;
      }
      if (found >= count) {
        return shown;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the screen never showed " << text << "\n" << shown;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  harness::scratch_dir dir_{"wine-console"};
  std::string env_;
  bool prefix_made_ = false;
};

TEST_F(wine_console, shows_chinese_and_stores_a_typed_chinese_name_in_gbk) {
  std::optional<std::string> shown = screen_showing("请输入选项：");
  ASSERT_TRUE(shown);
  for (const char* row : {"成绩记录薄", "1、创建学生的信息！", "2、输出所有学生的信息！",
                          "3、修改成绩！", "4、查询！", "5、显示成绩分段的学生信息！",
                          "6、学生成绩排名！", "7、退出成绩记录薄！", "菜单", "谢谢使用"}) {
    EXPECT_NE(shown->find(row), std::string::npos) << row << " is not on the screen:\n" << *shown;
  }

  type("1");
  type("20230101 张三 87.5");
  type("0 x 0");
  ASSERT_TRUE(screen_showing("是否返回？输入1表返回，输入2表退出！"));
  EXPECT_EQ(harness::read_file(work() / "a.txt"), "20230101  \xd5\xc5\xc8\xfd  87.5\r\n")
      << "the name typed is stored in GBK";

  // The name read back from the file shows right too.
  type("1");
  ASSERT_TRUE(screen_showing("请输入选项："));
  type("2");
  shown = screen_showing("是否返回？输入1表返回，输入2表退出！");
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("20230101"), std::string::npos) << *shown;
  EXPECT_NE(shown->find("张三"), std::string::npos) << *shown;
  type("2");
}

// The screen is blanked through the console itself: after a listing and the
// answer 1, the screen is the menu alone, exactly as at the start; the
// listing and the return question are gone.
TEST_F(wine_console, shows_the_menu_alone_after_a_command_and_a_return) {
  harness::write_file(work() / "a.txt", "20230101  zhang  87.5\r\n");
  const std::optional<std::string> start = screen_showing("请输入选项：");
  ASSERT_TRUE(start);
  type("2");
  ASSERT_TRUE(screen_showing("是否返回？输入1表返回，输入2表退出！"));
  type("1");
  std::string menu;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((menu = screen()) != *start && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(menu, *start) << "the screen after the return is not the menu alone";
  EXPECT_EQ(menu.find("20230101"), std::string::npos);
  type("7");
}

}  // namespace
