// Runs the Linux grade book in a real terminal: a tmux pane under a UTF-8
// locale. The test types with send-keys, reads the screen with capture-pane,
// and records every byte the terminal receives with pipe-pane. At the menu and
// at each command it checks that the screen shows exactly what arrived since
// the last clear of the screen (ESC [ 2 J, or ESC [ H ESC [ J), drawn from the
// top left corner, and nothing else; and that on the menu the closing "*" of
// the option rows stand in the column of the last "*" of the two rule lines.
//
// Without tmux the test is skipped, except in CI, where it fails.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 50;

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The code points of the UTF-8 text `s`; bytes that are not UTF-8 count as one each.
std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t k = 0; k < s.size();) {
    const unsigned char lead = static_cast<unsigned char>(s[k]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (k + len > s.size()) {
      len = 1;
    }
    char32_t cp = len == 1 ? char32_t{lead} : static_cast<char32_t>(lead & (0x7F >> len));
    for (std::size_t j = 1; j < len; ++j) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[k + j]) & 0x3F);
    }
    out.push_back(cp);
    k += len;
  }
  return out;
}

// The columns `cp` takes on the terminal, as the C library of the UTF-8
// locale tells.
int columns(char32_t cp) {
  const int w = wcwidth(static_cast<wchar_t>(cp));
  return w < 0 ? 1 : w;
}

// The column (from 0) of the last `c` in the screen line `line`; -1 if none.
int last_column(const std::string& line, char32_t c) {
  int col = 0;
  int found = -1;
  for (char32_t cp : code_points(line)) {
    if (cp == c) {
      found = col;
    }
    col += columns(cp);
  }
  return found;
}

std::string encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Lines without their trailing spaces, and without trailing empty lines.
std::vector<std::string> trimmed(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
  }
  while (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  return lines;
}

// What a terminal of kWidth columns shows after a clear and then `bytes`:
// carriage return, line feed and tab (stops every 8 columns) move the
// cursor, escape sequences are left out, everything else is drawn. nullopt
// when the text runs off the bottom of the screen.
std::optional<std::vector<std::string>> drawn(const std::string& bytes) {
  std::vector<std::vector<char32_t>> screen(1);
  std::size_t row = 0;
  int col = 0;
  const std::vector<char32_t> cps = code_points(bytes);
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t cp = cps[k];
    if (cp == 0x1B) {
      // ESC [ parameters final-byte
      if (k + 1 < cps.size() && cps[k + 1] == '[') {
        k += 2;
        while (k < cps.size() && !(cps[k] >= 0x40 && cps[k] <= 0x7E)) {
          ++k;
        }
      }
      continue;
    }
    if (cp == '\r') {
      col = 0;
    } else if (cp == '\n') {
      ++row;
      if (row >= static_cast<std::size_t>(kHeight)) {
        return std::nullopt;
      }
    } else if (cp == '\t') {
      col = std::min(kWidth - 1, (col / 8 + 1) * 8);
    } else if (cp >= 0x20) {
      const int w = columns(cp);
      if (col + w > kWidth) {
        col = 0;
        ++row;
      }
      if (screen.size() <= row) {
        screen.resize(row + 1);
      }
      std::vector<char32_t>& line = screen[row];
      // Cells a wide character takes beyond its first are marked 0.
      if (line.size() < static_cast<std::size_t>(col + w)) {
        line.resize(static_cast<std::size_t>(col + w), U' ');
      }
      line[static_cast<std::size_t>(col)] = cp;
      for (int j = 1; j < w; ++j) {
        line[static_cast<std::size_t>(col + j)] = 0;
      }
      col += w;
    }
    if (screen.size() <= row) {
      screen.resize(row + 1);
    }
  }
  std::vector<std::string> lines;
  for (const auto& line : screen) {
    std::string text;
    for (char32_t cp : line) {
      if (cp != 0) {
        text += encode(cp);
      }
    }
    lines.push_back(text);
  }
  return trimmed(lines);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line + "\n";
  }
  return out;
}

// A tmux server of its own, with one pane running the grade book.
class terminal {
 public:
  explicit terminal(const fs::path& dir) : dir_(dir), socket_(dir / "tmux.socket") {}

  ~terminal() { tmux("kill-server"); }

  // Runs `command` through tmux; its standard output.
  std::string tmux(const std::string& command) {
    const std::string line =
        "tmux -u -f /dev/null -S " + quoted(socket_.string()) + " " + command + " 2>/dev/null";
    std::string out;
    if (std::FILE* p = popen(line.c_str(), "r")) {
      char buffer[4096];
      std::size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, got);
      }
      status_ = pclose(p);
    }
    return out;
  }

  int status() const { return status_; }

  // Starts `program` in `work`, recording all the terminal receives in raw.
  bool start(const fs::path& program, const fs::path& work) {
    raw_ = dir_ / "raw";
    harness::write_file(raw_, "");
    // The program waits for a first Enter, so that recording has begun.
    const std::string run = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c " +
                            quoted("read go && exec " + quoted(program.string()));
    tmux("new-session -d -s zado -x " + std::to_string(kWidth) + " -y " + std::to_string(kHeight) +
         " -c " + quoted(work.string()) + " " + quoted(run));
    if (status_ != 0) {
      return false;
    }
    tmux("pipe-pane -t zado -o " + quoted("cat >> " + quoted(raw_.string())));
    return status_ == 0;
  }

  // Types `keys` (literally) and then Enter.
  void type(const std::string& keys) {
    if (!keys.empty()) {
      tmux("send-keys -t zado -l " + quoted(keys));
    }
    tmux("send-keys -t zado Enter");
  }

  // The visible screen, trimmed.
  std::vector<std::string> screen() {
    const std::string text = tmux("capture-pane -p -t zado");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return trimmed(lines);
  }

  // The column of the cursor.
  int cursor_x() { return std::atoi(tmux("display -p -t zado '#{cursor_x}'").c_str()); }

  // Everything the terminal has received.
  std::string received() const { return harness::read_file(raw_).value_or(""); }

 private:
  fs::path dir_;
  fs::path socket_;
  fs::path raw_;
  int status_ = -1;
};

// Where the last clear of the screen in `raw` ends: erase the whole screen,
// or go home and erase from there. npos when there is none.
std::size_t after_last_clear(const std::string& raw) {
  std::size_t found = std::string::npos;
  for (const std::string clear : {"\x1b[2J", "\x1b[H\x1b[J", "\x1b[H\x1b[0J"}) {
    const std::size_t at = raw.rfind(clear);
    if (at != std::string::npos && (found == std::string::npos || at + clear.size() > found)) {
      found = at + clear.size();
    }
  }
  return found;
}

class terminal_test : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && *ci != '\0' && std::string(ci) != "false") {
        FAIL() << "tmux is missing (package tmux)";
      }
      GTEST_SKIP() << "tmux is missing (package tmux)";
    }
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    work_ = std::make_unique<harness::scratch_dir>("terminal-work");
    term_ = std::make_unique<terminal>(tmp_.path());
    ASSERT_TRUE(term_->start(STUDENT_ZADO_EXE, work_->path()));
  }

  // Waits until what arrived since the last clear ends with `prompt` and the
  // screen shows it; then checks that the screen shows that and nothing else,
  // that a clear came after the bytes already seen, and returns the screen.
  std::vector<std::string> screen_ending_with(const std::string& prompt) {
    const std::size_t seen = seen_;
    std::string since;
    std::optional<std::vector<std::string>> expected;
    std::vector<std::string> shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string raw = term_->received();
      const std::size_t clear = after_last_clear(raw);
      since = clear == std::string::npos ? raw : raw.substr(clear);
      expected = drawn(since);
      shown = term_->screen();
      const bool cleared = clear != std::string::npos && clear > seen;
      if (cleared && since.size() >= prompt.size() &&
          since.compare(since.size() - prompt.size(), prompt.size(), prompt) == 0 && expected &&
          *expected == shown) {
        seen_ = raw.size();
        return shown;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the screen is not what arrived since the last clear"
                      << (cleared ? "" : " (no clear since the last answer)") << "\nscreen:\n"
                      << joined(shown) << "\nsince the last clear:\n"
                      << (expected ? joined(*expected) : "(runs off the screen)");
        seen_ = raw.size();
        return shown;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Waits, for up to 10 seconds, until `text` stands on the screen; the
  // screen's check since the last clear is left to screen_ending_with.
  void wait_until_shown(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (joined(term_->screen()).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "\"" << text << "\" never shown:\n" << joined(term_->screen());
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Checks the menu screen: the title first, the closing "*" of the seven
  // option rows under the last "*" of the two rule lines, the cursor after
  // the prompt.
  void check_menu(const std::vector<std::string>& shown) {
    ASSERT_FALSE(shown.empty());
    std::size_t first = 0;
    while (first < shown.size() && shown[first].empty()) {
      ++first;
    }
    ASSERT_LT(first, shown.size());
    EXPECT_NE(shown[first].find("成绩记录薄"), std::string::npos)
        << "the menu begins with its title";
    std::vector<int> rules;
    std::vector<int> rows;
    for (const std::string& line : shown) {
      if (line.find_first_not_of(' ') != std::string::npos &&
          line.substr(line.find_first_not_of(' ')) == std::string(33, '*')) {
        rules.push_back(last_column(line, U'*'));
      } else if (line.find("、") != std::string::npos) {
        rows.push_back(last_column(line, U'*'));
      }
    }
    ASSERT_EQ(rules.size(), 2u) << joined(shown);
    ASSERT_EQ(rows.size(), 7u) << joined(shown);
    EXPECT_EQ(rules[0], rules[1]);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k], rules[0]) << "option row " << k + 1 << "\n" << joined(shown);
    }
    // The cursor stands where the drawing of the prompt line says: the
    // terminal gives the Chinese characters the widths the test counts.
    int prompt = 0;
    for (char32_t cp : code_points(shown.back())) {
      prompt += columns(cp);
    }
    EXPECT_EQ(term_->cursor_x(), prompt);
  }

  harness::scratch_dir tmp_{"terminal"};
  std::unique_ptr<harness::scratch_dir> work_;
  std::unique_ptr<terminal> term_;
  std::size_t seen_ = 0;
};

const std::string kMenuPrompt = "请输入选项：";
const std::string kReturnPrompt = "是否返回？输入1表返回，输入2表退出！\r\n";

TEST_F(terminal_test, shows_each_screen_alone_and_aligns_the_menu) {
  term_->type("");
  check_menu(screen_ending_with(kMenuPrompt));

  // An option that does not exist: its message is cleared with the menu.
  term_->type("9");
  check_menu(screen_ending_with(kMenuPrompt));

  // The answers are typed once the entry has cleared the screen: typed
  // before, their echo would be cleared with the menu.
  term_->type("1");
  wait_until_shown("输入学生的学号：");
  term_->type("20230101 张三 87.5");
  term_->type("20230102 Li 59.5");
  term_->type("0 x 0");
  std::vector<std::string> shown = screen_ending_with(kReturnPrompt);
  EXPECT_EQ(joined(shown).find(kMenuPrompt), std::string::npos) << "the menu was not cleared";
  EXPECT_NE(joined(shown).find("张三"), std::string::npos);

  term_->type("1");
  check_menu(screen_ending_with(kMenuPrompt));

  term_->type("2");
  shown = screen_ending_with(kReturnPrompt);
  EXPECT_EQ(joined(shown).find(kMenuPrompt), std::string::npos) << "the menu was not cleared";
  bool listed = false;
  for (const std::string& line : shown) {
    listed =
        listed || (line.find("20230101") < line.find("张三") &&
                   line.find("张三") < line.find("87.5") && line.find("87.5") != std::string::npos);
  }
  EXPECT_TRUE(listed) << joined(shown);

  // The other commands: change a score by name, look up by number, the
  // bands and the ranking, each on a screen of its own.
  for (const std::vector<std::string>& answers : std::vector<std::vector<std::string>>{
           {"3", "2", "张三", "88.5"}, {"4", "1", "20230102"}, {"5"}, {"6"}}) {
    term_->type("1");
    check_menu(screen_ending_with(kMenuPrompt));
    for (const std::string& answer : answers) {
      term_->type(answer);
    }
    shown = screen_ending_with(kReturnPrompt);
    EXPECT_EQ(joined(shown).find(kMenuPrompt), std::string::npos)
        << "the menu was not cleared before option " << answers[0];
  }

  term_->type("2");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (term_->tmux("has-session -t zado"), term_->status() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(harness::read_file(work_->path() / "a.txt"),
            "20230101  张三  88.5\n20230102  Li  59.5\n");
}

}  // namespace
