// Copies of the grade book at work on one "a.txt" at the same time, as in two
// windows of one teacher: real processes in a scratch directory, their answers
// typed through pipes while they run. Whatever they do, every student entered
// is in the file exactly once, every change told as saved is in it, and no
// line is torn. The suite copies_slow holds the long runs (many copies, kills,
// waits for a lock).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using harness::interactive;
using harness::read_file;
using harness::write_file;

constexpr const char* kExe = STUDENT_ZADO_EXE;

const std::string kNumber = "输入学生的学号：";
const std::string kName = "输入学生的姓名：";
const std::string kScore = "输入学生的C语言成绩：";
const std::string kWay = "请选择：";
const std::string kWho = "请输入修改成绩人的学号：";
const std::string kNewScore = "请输入修改的成绩：";
const std::string kReturn = "是否返回？";
const std::string kChanged = "修改成功";
const std::string kBusy = "另一个程序正在写文件a.txt";
const std::string kChangedMeanwhile = "文件a.txt已被另一个程序改动，修改没有保存，请重新修改！";

harness::run_options linux_console() {
  harness::run_options options;
  options.env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"};
  options.limit = std::chrono::seconds(60);
  return options;
}

// Runs one copy to its end with `input` typed ahead.
harness::run_result run(const fs::path& dir, const std::string& input,
                        harness::run_options options = linux_console()) {
  const fs::path in =
      dir.parent_path() / (dir.filename().string() + "-" + std::to_string(std::rand()) + ".input");
  write_file(in, input);
  harness::run_result result = harness::run_program({kExe}, dir, in, options);
  fs::remove(in);
  return result;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// A student as the file holds it: "number name score".
std::string student(long num, const std::string& name, const std::string& score) {
  return std::to_string(num) + " " + name + " " + score;
}

// The students of a.txt in file order, as "number name score"; a line of any
// other shape (a torn one) fails the test.
std::vector<std::string> students_in(const fs::path& dir) {
  static const std::regex line("([0-9]+) +([^ \r\n]+) +(-?[0-9]+\\.[0-9])\r?");
  std::vector<std::string> found;
  const std::string text = read_file(dir / "a.txt").value_or("");
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is not ended";
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::smatch m;
    const std::string one = text.substr(start, end - start);
    if (!std::regex_match(one, m, line)) {
      ADD_FAILURE() << "a torn line: \"" << one << '"';
      continue;
    }
    found.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
  }
  return found;
}

// How often each student is in the file.
std::map<std::string, int> tally(const std::vector<std::string>& students) {
  std::map<std::string, int> seen;
  for (const std::string& st : students) {
    ++seen[st];
  }
  return seen;
}

// Types one student into a copy at the entry's number question, and waits
// until it is appended (the next number is asked).
bool enter(interactive& copy, long num, const std::string& name, const std::string& score,
           const std::string& number = kNumber) {
  return copy.type(std::to_string(num) + "\n") && copy.wait_for(kName) && copy.type(name + "\n") &&
         copy.wait_for(kScore) && copy.type(score + "\n") && copy.wait_for(number);
}

// Ends a copy's entry and the copy.
harness::run_result end_entry(interactive& copy) {
  copy.type("0\nx\n0\n2\n");
  return copy.finish();
}

std::string base_file(int students) {
  std::string text;
  for (int k = 1; k <= students; ++k) {
    text += std::to_string(k) + "  N" + std::to_string(k) + "  60.0\n";
  }
  return text;
}

// The change of student `num`'s score to `score`, then the return question.
std::string change(long num, const std::string& score, const std::string& then = "2") {
  return "3\n1\n" + std::to_string(num) + "\n" + score + "\n" + then + "\n";
}

// The temporary files of saves left in `dir`.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("a.txt.saving", 0) == 0) {
      left.push_back(entry.path().filename().string());
    }
  }
  return left;
}

// Notepad may save the file as "Unicode" while the entry waits at a question:
// a line of bytes appended to it would garble the file, so it is left as the
// editor saved it, and the entry tells why. (What the store does, for names
// of ASCII alone too, is tried in-process: store_test's entry_meanwhile.)
TEST(copies, an_entry_appends_nothing_to_a_file_an_editor_saved_as_utf16_meanwhile) {
  const std::string kUtf16Told =
      "文件a.txt是以UTF-16（Unicode）编码保存的，这名学生没有保存，"
      "请把它另存为ANSI或UTF-8编码后再使用！";
  std::string utf16 = "\xFF\xFE";  // "1  A  70.0\r\n101  E1  51.0\r\n", UTF-16LE
  for (const char c : std::string("1  A  70.0\r\n101  E1  51.0\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  for (const std::string name : {"王五"}) {
    SCOPED_TRACE(name);
    const harness::scratch_dir work("copies-utf16");
    write_file(work.path() / "a.txt", "1  A  70.0\n");
    interactive a({kExe}, work.path(), linux_console());
    ASSERT_TRUE(a.type("1\n") && a.wait_for(kNumber));
    ASSERT_TRUE(enter(a, 101, "E1", "51"));
    write_file(work.path() / "a.txt", utf16);
    // Without the refusal the entry would go on and end at the 0.
    ASSERT_TRUE(a.type("102\n" + name + "\n52\n0\nx\n0\n2\n"));
    const harness::run_result r = a.finish();
    EXPECT_EQ(count(r.output, kUtf16Told), 1u) << r.output;
    EXPECT_EQ(read_file(work.path() / "a.txt"), utf16);
  }
}

// The program as each console runs it: the Linux executable under a UTF-8
// and a GBK locale, and the Windows executable under wine at code page 936,
// whose texts are GBK. `missing` tells what this machine lacks for it.
struct console_run {
  const char* name;
  std::vector<std::string> argv;
  harness::run_options options;
  bool gbk = false;
  std::string missing;
};

std::vector<console_run> every_console() {
  const char* platforms = std::getenv("ZADO_PLATFORMS");
  const fs::path dir = platforms != nullptr ? fs::path(platforms) : fs::path();
  const std::string locale = "LOCPATH=" + (dir / "locale").string();
  std::vector<console_run> runs;
  runs.push_back({"utf8", {kExe}, linux_console(), false, ""});
  console_run gbk{"gbk", {kExe}, linux_console(), true, ""};
  gbk.options.env = {locale, "LC_ALL=zh_CN.GBK", "LANG=zh_CN.GBK", "TERM=dumb"};
  if (platforms == nullptr || !fs::exists(dir / "locale")) {
    gbk.missing = "the GBK locale of tests/platforms.sh (run by ctest)";
  }
  runs.push_back(gbk);
  const std::string wine = WINE_PROGRAM;
  console_run windows{"wine", {wine, STUDENT_ZADO_WINDOWS_EXE}, linux_console(), true, ""};
  windows.options.env = {locale,
                         "LC_ALL=zh_CN.GBK",
                         "LANG=zh_CN.GBK",
                         "TERM=dumb",
                         "WINEPREFIX=" + (dir / "prefix").string(),
                         "WINEDEBUG=-all"};
  windows.options.limit = std::chrono::seconds(90);
  if (std::string("," CONSOLES ",").find(",wine,") == std::string::npos) {
    windows.missing = "-";  // this build does not test the Windows executable
  } else if (wine.empty() || !fs::exists(wine)) {
    windows.missing = "wine (packages wine, wine64)";
  } else if (platforms == nullptr || !fs::exists(dir / "prefix.ready")) {
    windows.missing = "the wine prefix of tests/platforms.sh (run by ctest)";
  } else if (!fs::exists(STUDENT_ZADO_WINDOWS_EXE)) {
    windows.missing =
        std::string(STUDENT_ZADO_WINDOWS_EXE) + " (cmake --workflow --preset windows)";
  }
  runs.push_back(windows);
  return runs;
}

// An editor may save the file with its last record unfinished, or with a
// damaged record, while the entry waits for a score: the student is not
// appended behind it (where it would be read as the missing fields, or
// where no command reads), and the entry says so and ends.
void appends_nothing_behind_a_record_left_meanwhile(const console_run& console) {
  const std::string first = "1001  张三  87.0\n";
  const std::string unfinished =
      "文件a.txt的最后一条记录不完整，为了不弄乱它，这名学生没有保存！\n";
  const struct {
    const char* what;
    std::string saved;  // the file as the editor saves it
    std::string told;
  } cases[] = {
      {"a name without its score", first + "1002  李四", unfinished},
      {"a number alone", first + "1002\n", unfinished},
      {"a damaged line", first + "学号 x 9x\n",
       "文件a.txt第2行以“学号”开头的记录无法读取，添加在它后面的学生将无法显示，这名学生没有保存！"
       "\n"},
  };
  const auto shown = [&](const std::string& text) {
    return console.gbk ? harness::to_gbk(text) : text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(console.name) + ": " + c.what);
    const harness::scratch_dir work("copies-unfinished");
    write_file(work.path() / "a.txt", first);
    interactive a(console.argv, work.path(), console.options);
    ASSERT_TRUE(a.type("1\n") && a.wait_for(shown(kNumber))) << a.output();
    ASSERT_TRUE(a.type("1003\n") && a.wait_for(shown(kName)) && a.type(shown("王五") + "\n") &&
                a.wait_for(shown(kScore)))
        << a.output();
    write_file(work.path() / "a.txt", c.saved);
    // Without the refusal the entry would go on and end at the 0.
    ASSERT_TRUE(a.type("90\n0\nx\n0\n2\n"));
    const harness::run_result r = a.finish();
    EXPECT_EQ(r.status, 0);
    std::string told = shown(kScore + c.told);
    if (std::string(console.name) == "wine") {
      told.insert(told.size() - 1, "\r");  // text mode's line end
    }
    EXPECT_EQ(count(r.output, told), 1u) << r.output;
    EXPECT_EQ(count(r.output, shown(kNumber)), 1u) << "the entry ends";
    EXPECT_EQ(read_file(work.path() / "a.txt"), c.saved);
  }
}

TEST(copies, an_entry_appends_nothing_behind_a_record_another_program_left_meanwhile) {
  for (const console_run& console : every_console()) {
    if (std::string(console.name) != "wine") {
      SKIP_OR_FAIL_WITHOUT(console.missing);
      appends_nothing_behind_a_record_left_meanwhile(console);
    }
  }
}

TEST(copies, windows_build_appends_nothing_behind_a_record_another_program_left_meanwhile) {
  const console_run console = every_console().back();
  if (console.missing == "-") {
    GTEST_SKIP() << "this build does not test the Windows executable (STUDENT_ZADO_CONSOLES)";
  }
  SKIP_OR_FAIL_WITHOUT(console.missing);
  appends_nothing_behind_a_record_left_meanwhile(console);
}

// A change that waits at its last question holds nothing: another copy
// changes the same student meanwhile without waiting, and the waiting change
// is then refused, and says so. (The change made to the file as it is then,
// also where another copy entered students or changed another one, is tried
// in-process: store_test's change_meanwhile.)
TEST(copies, a_change_waiting_at_its_question_is_made_to_the_file_as_it_is_then) {
  const struct {
    const char* name;
    std::string other;  // what the other copy is given to do meanwhile
    std::string told;   // what the waiting change then says
    std::vector<std::string> after;
  } cases[] = {
      {"another copy changes the same student",
       change(2, "65"),
       kChangedMeanwhile,
       {"1 A 70.0", "2 B 65.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::scratch_dir work("copies-waiting");
    write_file(work.path() / "a.txt", "1  A     70.0\n2  B     60.0\n");
    interactive b({kExe}, work.path(), linux_console());
    ASSERT_TRUE(b.type("3\n") && b.wait_for(kWay) && b.type("1\n") && b.wait_for(kWho) &&
                b.type("2\n") && b.wait_for(kNewScore));
    const harness::run_result other = run(work.path(), c.other);
    EXPECT_EQ(count(other.output, kBusy), 0u);
    ASSERT_TRUE(b.type("99\n") && b.wait_for(kReturn));
    const harness::run_result r = b.finish();
    EXPECT_EQ(count(r.output, c.told), 1u) << r.output;
    EXPECT_EQ(students_in(work.path()), c.after);
  }
}

// Ten copies at once, six entering students and four changing one student
// each, all typing ahead at full speed, round after round.
TEST(copies_slow, many_copies_at_once_lose_no_student_and_no_change) {
  const harness::scratch_dir work("copies-many");
  const int kEntering = 6;
  const int kChanging = 4;
  const int kStudents = 30;  // entered by each entering copy in a round
  const int kChanges = 8;    // made by each changing copy in a round
  const int kRounds = 4;
  write_file(work.path() / "a.txt", base_file(40));
  std::vector<std::string> entered;
  std::map<int, std::string> last_score;  // of the changing copies' students
  int changes_told = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<interactive>> copies;
    for (int k = 0; k < kEntering + kChanging; ++k) {
      copies.push_back(std::make_unique<interactive>(std::vector<std::string>{kExe}, work.path(),
                                                     linux_console()));
    }
    for (int k = 0; k < kEntering; ++k) {
      std::string input = "1\n";
      for (int j = 0; j < kStudents; ++j) {
        const long num = 100000 + round * 10000 + k * 100 + j;
        const std::string name =
            "R" + std::to_string(round) + "C" + std::to_string(k) + "S" + std::to_string(j);
        input += std::to_string(num) + "\n" + name + "\n" + std::to_string(j) + ".5\n";
        entered.push_back(student(num, name, std::to_string(j) + ".5"));
      }
      copies[static_cast<std::size_t>(k)]->type(input + "0\nx\n0\n2\n");
    }
    for (int k = 0; k < kChanging; ++k) {
      std::string input;
      for (int j = 0; j < kChanges; ++j) {
        const std::string score = std::to_string(round * 10 + j) + ".0";
        input += change(k + 1, score, "1");
        last_score[k + 1] = score;
      }
      copies[static_cast<std::size_t>(kEntering + k)]->type(input + "7\n");
    }
    for (int k = 0; k < kEntering + kChanging; ++k) {
      const harness::run_result r = copies[static_cast<std::size_t>(k)]->finish();
      EXPECT_EQ(r.status, 0) << "copy " << k;
      EXPECT_EQ(count(r.output, kBusy) + count(r.output, "失败"), 0u) << "copy " << k;
      if (k >= kEntering) {
        EXPECT_EQ(count(r.output, kChanged), static_cast<std::size_t>(kChanges)) << r.output;
        changes_told += static_cast<int>(count(r.output, kChanged));
      }
    }
  }
  const std::vector<std::string> now = students_in(work.path());
  const std::map<std::string, int> seen = tally(now);
  int lost = 0;
  for (const std::string& st : entered) {
    const auto it = seen.find(st);
    const int times = it == seen.end() ? 0 : it->second;
    EXPECT_EQ(times, 1) << st;
    lost += times == 0 ? 1 : 0;
  }
  int changes_lost = 0;
  for (int k = 1; k <= 40; ++k) {
    const std::string score = last_score.count(k) != 0 ? last_score[k] : "60.0";
    const std::string st = student(k, "N" + std::to_string(k), score);
    if (seen.count(st) == 0) {
      ADD_FAILURE() << "not in the file: " << st;
      changes_lost += last_score.count(k) != 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(now.size(), 40 + entered.size());
  EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
  std::printf(
      "%d copies at once, %d rounds: %zu students entered, %d lost; %d changes told saved, "
      "the last of each copy's %d missing from the file\n",
      kEntering + kChanging, kRounds, entered.size(), lost, changes_told, changes_lost);
}

// Copies killed at any moment of a change of a larger file, while another
// copy enters students: the file is always whole, nothing is lost, and the
// lock of a killed copy never holds up the others.
TEST(copies_slow, copies_killed_while_saving_hold_up_nobody) {
  if (!harness::run_under().empty()) {
    GTEST_SKIP() << "timed kills are not run under " << std::getenv("ZADO_RUN_UNDER");
  }
  const harness::scratch_dir work("copies-kill");
  const int kBase = 20000;
  const long kStudent = 7777;
  write_file(work.path() / "a.txt", base_file(kBase));
  // How long one whole change takes here (the median of three), to spread
  // the kills over it.
  std::vector<std::chrono::microseconds> takes;
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(count(run(work.path(), change(kStudent, "60")).output, kChanged), 1u);
    takes.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
  }
  std::sort(takes.begin(), takes.end());

  interactive entry({kExe}, work.path(), linux_console());
  ASSERT_TRUE(entry.type("1\n") && entry.wait_for(kNumber));
  std::atomic<bool> stop{false};
  std::atomic<bool> stuck{false};
  std::vector<std::string> entered;
  std::thread typist([&] {
    for (long num = 900000; !stop; ++num) {
      const std::string name = "E" + std::to_string(num);
      if (!enter(entry, num, name, "70")) {
        stuck = true;
        return;
      }
      entered.push_back(student(num, name, "70.0"));
    }
  });
  std::mt19937 random(9);
  std::uniform_int_distribution<long> moment(0, takes[1].count() * 3 / 2);
  int killed = 0;
  int saved = 0;
  std::vector<std::string> scores = {"60.0"};  // every score the student may have now
  for (int round = 0; round < 60 && !stuck; ++round) {
    const std::string score = std::to_string(10 + round) + ".0";
    scores.push_back(score);
    harness::run_options options = linux_console();
    options.kill_after = std::chrono::microseconds(moment(random));
    const harness::run_result r = run(work.path(), change(kStudent, score), options);
    EXPECT_EQ(count(r.output, kBusy), 0u) << "round " << round;
    killed += r.signal != 0 ? 1 : 0;
    saved += count(r.output, kChanged) != 0 ? 1 : 0;
  }
  stop = true;
  typist.join();
  ASSERT_FALSE(stuck) << "the entry stopped: "
                      << entry.output().substr(entry.output().size() - 200);
  EXPECT_EQ(end_entry(entry).status, 0);

  // The next change succeeds at once: no lock and no temporary file is left.
  const harness::run_result last = run(work.path(), change(kStudent, "91"));
  EXPECT_EQ(count(last.output, kChanged), 1u) << last.output;
  const std::map<std::string, int> seen = tally(students_in(work.path()));
  int lost = 0;
  for (int k = 1; k <= kBase; ++k) {
    const std::string st =
        student(k, "N" + std::to_string(k), k == kStudent ? std::string("91.0") : "60.0");
    lost += seen.count(st) == 0 ? 1 : 0;
  }
  for (const std::string& st : entered) {
    const auto it = seen.find(st);
    EXPECT_EQ(it == seen.end() ? 0 : it->second, 1) << st;
    lost += it == seen.end() ? 1 : 0;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
  std::printf(
      "changes of a file of %d students: %d killed, %d told saved; %zu students entered "
      "meanwhile; %d students lost\n",
      kBase, killed, saved, entered.size(), lost);
  EXPECT_GT(killed, 10) << "the kills missed the program";
}

// A lock that another program holds: the copies wait for it, and give up
// after their wait with one line, writing nothing; a copy whose wait ends
// with the lock let go goes on. An entry or a change that meets the lock as
// it starts says so in the plain form, before its first question; the longer
// forms are for a student or a change that was to be saved.
TEST(copies_slow, a_lock_held_elsewhere_is_waited_for_and_then_given_up) {
  const harness::scratch_dir work("copies-lock");
  const std::string before = "1  A  70.0\n";
  write_file(work.path() / "a.txt", before);
  // An entry and a change at their last questions, and a listing to come.
  interactive entry({kExe}, work.path(), linux_console());
  ASSERT_TRUE(entry.type("1\n") && entry.wait_for(kNumber));
  interactive changer({kExe}, work.path(), linux_console());
  ASSERT_TRUE(changer.type("3\n1\n1\n") && changer.wait_for(kNewScore));
  const int held = ::open((work.path() / "a.txt.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0) << "the copies made the lock file";
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  interactive lister({kExe}, work.path(), linux_console());
  lister.type("2\n2\n");
  interactive entry_starting({kExe}, work.path(), linux_console());
  entry_starting.type("1\n2\n");
  interactive change_starting({kExe}, work.path(), linux_console());
  change_starting.type("3\n2\n");
  entry.type("7\nG\n66\n2\n");
  changer.type("99\n2\n");
  const struct {
    const char* name;
    interactive& copy;
    std::string told;
  } cases[] = {
      {"listing", lister, kBusy + "，请稍后再试！\n"},
      {"entry as it starts", entry_starting, kBusy + "，请稍后再试！\n"},
      {"change as it starts", change_starting, kBusy + "，请稍后再试！\n"},
      {"entry", entry, kBusy + "，这名学生没有保存，请稍后再试！\n"},
      {"change", changer, kBusy + "，修改没有保存，请稍后再试！\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::run_result r = c.copy.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.output, kBusy), 1u) << r.output;
    EXPECT_EQ(count(r.output, c.told), 1u) << r.output;
  }
  EXPECT_EQ(count(entry.output(), kNumber), 1u) << "the entry ends at the student not saved";
  EXPECT_EQ(count(entry_starting.output(), kNumber), 0u) << "no question before the lock";
  EXPECT_EQ(count(change_starting.output(), kWay), 0u) << "no question before the lock";
  EXPECT_EQ(read_file(work.path() / "a.txt"), before);

  interactive waiting({kExe}, work.path(), linux_console());
  waiting.type(change(1, "99"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::close(held);
  const harness::run_result r = waiting.finish();
  EXPECT_EQ(count(r.output, kChanged), 1u) << r.output;
  EXPECT_EQ(read_file(work.path() / "a.txt"), "1  A  99.0\n");
}

// ---------------------------------------------------------------------------
// The Windows build under wine.

// What the wine runs lack here: "" when they can run.
std::string missing_for_wine() {
  const fs::path exe = STUDENT_ZADO_WINDOWS_EXE;
  const std::string wine = WINE_PROGRAM;
  const char* platforms = std::getenv("ZADO_PLATFORMS");
  if (wine.empty() || !fs::exists(wine)) {
    return "wine (packages wine, wine64)";
  } else if (platforms == nullptr || !fs::exists(fs::path(platforms) / "prefix.ready")) {
    return "the wine prefix of tests/platforms.sh (run by ctest)";
  } else if (!fs::exists(exe)) {
    return exe.string() + " (cmake --workflow --preset windows)";
  } else if (!fs::exists(exe.parent_path() / "hold_file.exe")) {
    return (exe.parent_path() / "hold_file.exe").string() + " (cmake --workflow --preset windows)";
  }
  return "";
}

bool tests_wine() {
  return std::string("," CONSOLES ",").find(",wine,") != std::string::npos;
}

// The wine console: code page 936, in the prefix of tests/platforms.sh.
harness::run_options wine_console() {
  const fs::path platforms = std::getenv("ZADO_PLATFORMS");
  harness::run_options options;
  options.env = {"LOCPATH=" + (platforms / "locale").string(),
                 "LC_ALL=zh_CN.GBK",
                 "LANG=zh_CN.GBK",
                 "TERM=dumb",
                 "WINEPREFIX=" + (platforms / "prefix").string(),
                 "WINEDEBUG=-all"};
  options.limit = std::chrono::seconds(90);
  return options;
}

std::vector<std::string> windows_program() {
  return {WINE_PROGRAM, STUDENT_ZADO_WINDOWS_EXE};
}

TEST(copies, windows_build_saves_a_change_while_another_copy_is_in_the_entry) {
  if (!tests_wine()) {
    GTEST_SKIP() << "this build does not test the Windows executable (STUDENT_ZADO_CONSOLES)";
  }
  SKIP_OR_FAIL_WITHOUT(missing_for_wine());
  const harness::run_options options = wine_console();
  const harness::scratch_dir work("copies-wine");
  write_file(work.path() / "a.txt", "1  A  70.0\r\n2  B  60.0\r\n");
  const std::vector<std::string> argv = windows_program();
  interactive a(argv, work.path(), options);
  const std::string number = harness::to_gbk(kNumber);
  ASSERT_TRUE(a.type("1\n") && a.wait_for(number)) << a.output();
  const auto gbk_enter = [&](long num, const std::string& name, const std::string& score) {
    return a.type(std::to_string(num) + "\n") && a.wait_for(harness::to_gbk(kName)) &&
           a.type(name + "\n") && a.wait_for(harness::to_gbk(kScore)) && a.type(score + "\n") &&
           a.wait_for(number);
  };
  ASSERT_TRUE(gbk_enter(101, "E1", "51"));
  interactive b(argv, work.path(), options);
  b.type(change(2, "99"));
  const harness::run_result changed = b.finish();
  EXPECT_EQ(count(changed.output, harness::to_gbk(kChanged)), 1u) << changed.output;
  ASSERT_TRUE(gbk_enter(102, "E2", "52"));
  const harness::run_result r = end_entry(a);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(students_in(work.path()),
            (std::vector<std::string>{"1 A 70.0", "2 B 99.0", "101 E1 51.0", "102 E2 52.0"}));
}

// Another program holds a.txt open (the tests' hold_file.exe under wine):
// "read" as Excel (others may only read), "none" (others may not even read).
class holder {
 public:
  holder(const fs::path& dir, const std::string& share, int milliseconds)
      : program_({WINE_PROGRAM,
                  (fs::path(STUDENT_ZADO_WINDOWS_EXE).parent_path() / "hold_file.exe").string(),
                  share, std::to_string(milliseconds)},
                 dir, wine_console()) {}
  // Waits until it holds the file.
  bool holding() { return program_.wait_for("held"); }
  // Waits until it has let go.
  bool released() { return program_.wait_for("released"); }

 private:
  interactive program_;
};

const std::string kHeld = "文件a.txt正被另一个程序打开（例如Excel），";

// `text` as the Windows program prints it to a pipe at code page 936: in GBK,
// with CR LF line ends (its standard output is in text mode).
std::string windows_text(const std::string& text) {
  std::string out;
  for (const char c : harness::to_gbk(text)) {
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return out;
}

// A command of the Windows program while another program holds a.txt, from
// before the command: what it says, and whether a question is asked.
struct held_case {
  const char* name;
  std::string share;  // the holder's share mode
  int hold_ms;        // how long it holds the file
  std::string input;  // the command, answered
  std::string told;   // what the program says ("" for nothing of the kind)
  std::string asked;  // a question that must not be asked ("" for none)
  std::string after;  // a.txt afterwards
};

void PrintTo(const held_case& c, std::ostream* os) {
  *os << c.name;
}

const std::string kHeldBefore = "1  A  70.0\r\n2  B  60.0\r\n";

const held_case kHeldCases[] = {
    {"an_entry_while_a_spreadsheet_has_the_file", "read", 15000, "1\n7\nG\n66\n0\nx\n0\n2\n",
     kHeld + "不能添加学生，请关闭它后再试！\n", kNumber, kHeldBefore},
    {"a_change_while_a_spreadsheet_has_the_file", "read", 15000, change(1, "99"),
     kHeld + "不能修改成绩，请关闭它后再试！\n", kWay, kHeldBefore},
    {"a_listing_while_a_spreadsheet_has_the_file", "read", 15000, "2\n2\n", "1\tA\t70.0\n", "",
     kHeldBefore},
    {"a_listing_while_a_program_lets_nobody_read", "none", 15000, "2\n2\n",
     kHeld + "请关闭它后再试！\n", "", kHeldBefore},
    {"a_change_while_a_scanner_holds_the_file_briefly", "none", 700, change(1, "99"), kChanged, "",
     "1  A  99.0\r\n2  B  60.0\r\n"},
};

class windows_held : public testing::TestWithParam<held_case> {};

TEST_P(windows_held, the_program_waits_briefly_then_tells_and_writes_nothing) {
  if (!tests_wine()) {
    GTEST_SKIP() << "this build does not test the Windows executable (STUDENT_ZADO_CONSOLES)";
  }
  SKIP_OR_FAIL_WITHOUT(missing_for_wine());
  const held_case& c = GetParam();
  const harness::scratch_dir work("held");
  write_file(work.path() / "a.txt", kHeldBefore);
  holder other(work.path(), c.share, c.hold_ms);
  ASSERT_TRUE(other.holding());
  interactive copy(windows_program(), work.path(), wine_console());
  copy.type(c.input);
  const harness::run_result r = copy.finish();
  EXPECT_EQ(count(r.output, windows_text(c.told)), 1u) << r.output;
  if (!c.asked.empty()) {
    EXPECT_EQ(count(r.output, harness::to_gbk(c.asked)), 0u) << "told before the first question";
  }
  EXPECT_EQ(read_file(work.path() / "a.txt"), c.after);
}

INSTANTIATE_TEST_SUITE_P(copies, windows_held, testing::ValuesIn(kHeldCases),
                         [](const testing::TestParamInfo<held_case>& i) { return i.param.name; });

// The hold begins while a question waits: the entry's student and the
// change are not saved, and told so; a hold of a moment is waited for.
TEST(copies, windows_build_tells_of_a_hold_that_began_while_a_question_waited) {
  if (!tests_wine()) {
    GTEST_SKIP() << "this build does not test the Windows executable (STUDENT_ZADO_CONSOLES)";
  }
  SKIP_OR_FAIL_WITHOUT(missing_for_wine());
  const harness::scratch_dir work("held-meanwhile");
  write_file(work.path() / "a.txt", kHeldBefore);
  {
    interactive entry(windows_program(), work.path(), wine_console());
    ASSERT_TRUE(entry.type("1\n7\nG\n") && entry.wait_for(harness::to_gbk(kScore)));
    holder other(work.path(), "read", 15000);
    ASSERT_TRUE(other.holding());
    entry.type("66\n2\n");
    const harness::run_result r = entry.finish();
    EXPECT_EQ(count(r.output, windows_text(kHeld + "这名学生没有保存，请关闭它后再试！\n")), 1u)
        << r.output;
    EXPECT_EQ(read_file(work.path() / "a.txt"), kHeldBefore);
  }
  {
    interactive changing(windows_program(), work.path(), wine_console());
    ASSERT_TRUE(changing.type("3\n1\n1\n") && changing.wait_for(harness::to_gbk(kNewScore)));
    holder other(work.path(), "read", 15000);
    ASSERT_TRUE(other.holding());
    changing.type("99\n2\n");
    const harness::run_result r = changing.finish();
    EXPECT_EQ(count(r.output, windows_text(kHeld + "修改没有保存，请关闭它后再试！\n")), 1u)
        << r.output;
    EXPECT_EQ(read_file(work.path() / "a.txt"), kHeldBefore);
    EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
  }
  // A hold of a moment (a virus scanner) is waited for, and the change saved.
  interactive changing(windows_program(), work.path(), wine_console());
  ASSERT_TRUE(changing.type("3\n1\n1\n") && changing.wait_for(harness::to_gbk(kNewScore)));
  holder scanner(work.path(), "none", 700);
  ASSERT_TRUE(scanner.holding());
  changing.type("99\n2\n");
  const harness::run_result r = changing.finish();
  EXPECT_EQ(count(r.output, harness::to_gbk(kChanged)), 1u) << r.output;
  EXPECT_EQ(read_file(work.path() / "a.txt"), "1  A  99.0\r\n2  B  60.0\r\n");
  EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
}

// An a.txt with the read-only attribute is never replaced, and the entry and
// the change say so before their first question. A change of a file no other
// program holds replaces it whole.
TEST(copies, windows_build_refuses_a_read_only_file_and_replaces_a_writable_one) {
  if (!tests_wine()) {
    GTEST_SKIP() << "this build does not test the Windows executable (STUDENT_ZADO_CONSOLES)";
  }
  SKIP_OR_FAIL_WITHOUT(missing_for_wine());
  const harness::scratch_dir work("read-only-attribute");
  const fs::path file = work.path() / "a.txt";
  write_file(file, kHeldBefore);
  // wine gives a file without write bits the read-only attribute.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string cannot_open = "Cannot open the file!\r\n";
  for (const std::string& input : {change(1, "99"), std::string("1\n7\nG\n66\n0\nx\n0\n2\n")}) {
    interactive copy(windows_program(), work.path(), wine_console());
    copy.type(input);
    const harness::run_result r = copy.finish();
    EXPECT_GE(count(r.output, cannot_open), 1u) << r.output;
    EXPECT_EQ(count(r.output, harness::to_gbk(kWay)) + count(r.output, harness::to_gbk(kNumber)),
              0u)
        << "told before the first question";
    EXPECT_EQ(read_file(file), kHeldBefore);
  }
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  interactive copy(windows_program(), work.path(), wine_console());
  copy.type(change(2, "88"));
  const harness::run_result r = copy.finish();
  EXPECT_EQ(count(r.output, harness::to_gbk(kChanged)), 1u) << r.output;
  EXPECT_EQ(read_file(file), "1  A  70.0\r\n2  B  88.0\r\n");
  EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
}

}  // namespace
