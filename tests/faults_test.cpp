// The grade book under bad input, damaged or unusual grade files and failing
// writes: the real program, run in a scratch directory with a time limit.
// Whatever happens it must end, with status 0, put nothing but text on the
// screen, and leave "a.txt" with either its old contents or its complete new
// ones. Large fixtures are made here, not kept in the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using harness::read_file;
using harness::write_file;

constexpr const char* kExe = STUDENT_ZADO_EXE;

const std::string kReturn = "\n\n\n\n\t\t\t是否返回？输入1表返回，输入2表退出！\n";
const std::string kInvalid = "\n\n\t\t\t   输入没有的选项，请重新输入！\n";
const std::string kCannotOpen = "Cannot open the file!\n";
const std::string kChanged = "修改成功\n";
const std::string kAppendFailed = "写入文件失败，这名学生没有保存！\n";
const std::string kSaveFailed = "写入文件失败，修改没有保存，文件保持原样！\n";
// The start of a save's temporary file's name, as a copy whose process is
// gone left it: 4194305 is above the largest process id Linux gives.
const std::string kDeadCopy = "a.txt.saving-4194305-";

// The temporary files of saves left in `dir`: entries named like them that
// are no directory.
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("a.txt.saving-", 0) == 0 && !entry.is_directory()) {
      left.push_back(name);
    }
  }
  return left;
}

// Runs the grade book in `dir` with `input` as standard input.
harness::run_result run(const fs::path& dir, const std::string& input,
                        harness::run_options options = {}) {
  const fs::path in = dir.parent_path() / (dir.filename().string() + ".input");
  write_file(in, input);
  options.env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"};
  harness::run_result result = harness::run_program({kExe}, dir, in, options);
  fs::remove(in);
  return result;
}

// What stands at `path`, without opening anything that could block: the
// kind of entry and, for a regular file (also behind links), its bytes.
std::string snapshot(const fs::path& path) {
  std::error_code ec;
  std::string shot;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (link.type() == fs::file_type::symlink) {
    shot = "link to " + fs::read_symlink(path, ec).string() + ": ";
  }
  const fs::file_status target = fs::status(path, ec);
  switch (target.type()) {
    case fs::file_type::regular:
      return shot + "file " + read_file(path).value_or("(unreadable)");
    case fs::file_type::directory:
      return shot + "directory";
    case fs::file_type::not_found:
      return shot + "nothing";
    default:
      return shot + "special file";
  }
}

// Where `text` holds a byte that would garble a console: a control byte other
// than tab and line end, or a broken UTF-8 character. npos when none.
std::size_t first_garbled_byte(const std::string& text) {
  for (std::size_t k = 0; k < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    std::size_t n = 1;
    if (c < 0x20 ? c != '\t' && c != '\n' : c == 0x7F) {
      return k;
    }
    if (c >= 0x80) {
      n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      if (n == 0 || k + n > text.size()) {
        return k;
      }
      for (std::size_t j = 1; j < n; ++j) {
        if ((static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80) {
          return k;
        }
      }
    }
    k += n;
  }
  return std::string::npos;
}

// The checks every run shares: it ended by itself with status 0 and printed
// only text.
void expect_clean_end(const harness::run_result& r) {
  EXPECT_FALSE(r.timed_out) << "the program did not end";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(first_garbled_byte(r.output), std::string::npos) << "garbage on the screen";
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Bad answers at every prompt.

const std::string kTwo = "1  A     70.0\n2  B     80.0\n";
const std::string kListing = "\t\t\t全部的学生信息：\n\t\t\t1\tA\t70.0\n\t\t\t2\tB\t80.0\n";
const std::string kAnotherTry = kReturn + "\n";        // the return question, then the input ends
const std::string kMenuAgain = kInvalid + "<menu>\n";  // an invalid option, the menu again

// A prompt of some command, reached by `prefix` from the start, with what the
// program prints after each kind of answer to it. "<menu>" stands for the
// menu screen; a final "\n" is the line end printed when the input then ends.
struct prompt_case {
  const char* name;
  std::string prefix;
  enum { integer, real, text } kind;
  bool refuses = false;    // names only: an unshowable name is refused and asked again
  std::string unreadable;  // after an answer that is not what the prompt takes
  std::string plain;       // names only: after a name of plain text
  std::string minus_zero;  // numbers only: after "-0"
  std::optional<std::string> minus_zero_file;  // a.txt after "-0", when changed
  std::string good;                            // a readable answer, typed with CR LF
  std::string after_good;
  std::optional<std::string> good_file;  // a.txt after the readable answer, when changed
};

void PrintTo(const prompt_case& p, std::ostream* os) {
  *os << p.name;
}

const prompt_case kPrompts[] = {
    {/*.name=*/"menu", /*.prefix=*/"", /*.kind=*/prompt_case::integer, /*.refuses=*/false,
     /*.unreadable=*/kMenuAgain, /*.plain=*/"", /*.minus_zero=*/kMenuAgain,
     /*.minus_zero_file=*/{}, /*.good=*/"2", /*.after_good=*/kListing + kAnotherTry,
     /*.good_file=*/{}},
    {/*.name=*/"return", /*.prefix=*/"2\n", /*.kind=*/prompt_case::integer, /*.refuses=*/false,
     /*.unreadable=*/"", /*.plain=*/"", /*.minus_zero=*/"", /*.minus_zero_file=*/{},
     /*.good=*/"1", /*.after_good=*/"<menu>\n", /*.good_file=*/{}},
    {/*.name=*/"entry_number", /*.prefix=*/"1\n", /*.kind=*/prompt_case::real,
     /*.refuses=*/false,
     /*.unreadable=*/"学号必须是一个数，请重新输入！\n输入学生的学号：\n", /*.plain=*/"",
     /*.minus_zero=*/"输入学生的姓名：\n", /*.minus_zero_file=*/{}, /*.good=*/"5",
     /*.after_good=*/"输入学生的姓名：\n", /*.good_file=*/{}},
    {/*.name=*/"entry_name", /*.prefix=*/"1\n5\n", /*.kind=*/prompt_case::text,
     /*.refuses=*/true,
     /*.unreadable=*/"姓名含有无法显示的字符，请重新输入！\n输入学生的姓名：\n",
     /*.plain=*/"输入学生的C语言成绩：\n", /*.minus_zero=*/"", /*.minus_zero_file=*/{},
     /*.good=*/"E", /*.after_good=*/"输入学生的C语言成绩：\n", /*.good_file=*/{}},
    {/*.name=*/"entry_score", /*.prefix=*/"1\n5\nE\n", /*.kind=*/prompt_case::real,
     /*.refuses=*/false,
     /*.unreadable=*/"成绩必须是一个数，请重新输入！\n输入学生的C语言成绩：\n", /*.plain=*/"",
     /*.minus_zero=*/"输入学生的学号：\n", /*.minus_zero_file=*/kTwo + "5  E     -0.0\n",
     /*.good=*/"50", /*.after_good=*/"输入学生的学号：\n",
     /*.good_file=*/kTwo + "5  E     50.0\n"},
    {/*.name=*/"change_way", /*.prefix=*/"3\n", /*.kind=*/prompt_case::real, /*.refuses=*/false,
     /*.unreadable=*/kAnotherTry, /*.plain=*/"", /*.minus_zero=*/kAnotherTry,
     /*.minus_zero_file=*/{}, /*.good=*/"1", /*.after_good=*/"请输入修改成绩人的学号：\n",
     /*.good_file=*/{}},
    {/*.name=*/"change_number", /*.prefix=*/"3\n1\n", /*.kind=*/prompt_case::real,
     /*.refuses=*/false, /*.unreadable=*/"没有找到该生的信息！\n" + kAnotherTry, /*.plain=*/"",
     /*.minus_zero=*/"没有找到该生的信息！\n" + kAnotherTry, /*.minus_zero_file=*/{},
     /*.good=*/"1", /*.after_good=*/"请输入修改的成绩：\n\n", /*.good_file=*/{}},
    {/*.name=*/"change_name", /*.prefix=*/"3\n2\n", /*.kind=*/prompt_case::text,
     /*.refuses=*/false, /*.unreadable=*/"没有找到该生的信息！\n" + kAnotherTry,
     /*.plain=*/"没有找到该生的信息！\n" + kAnotherTry, /*.minus_zero=*/"",
     /*.minus_zero_file=*/{}, /*.good=*/"A", /*.after_good=*/"请输入修改的成绩：\n\n",
     /*.good_file=*/{}},
    {/*.name=*/"change_score", /*.prefix=*/"3\n1\n1\n", /*.kind=*/prompt_case::real,
     /*.refuses=*/false, /*.unreadable=*/"成绩必须是一个数，没有修改！\n" + kAnotherTry,
     /*.plain=*/"", /*.minus_zero=*/kChanged + kAnotherTry,
     /*.minus_zero_file=*/"1  A  -0.0\n2  B  80.0\n", /*.good=*/"90",
     /*.after_good=*/kChanged + kAnotherTry, /*.good_file=*/"1  A  90.0\n2  B  80.0\n"},
    {/*.name=*/"lookup_way", /*.prefix=*/"4\n", /*.kind=*/prompt_case::real, /*.refuses=*/false,
     /*.unreadable=*/kAnotherTry, /*.plain=*/"", /*.minus_zero=*/kAnotherTry,
     /*.minus_zero_file=*/{}, /*.good=*/"1", /*.after_good=*/"请输入查询的学号：\n",
     /*.good_file=*/{}},
    {/*.name=*/"lookup_number", /*.prefix=*/"4\n1\n", /*.kind=*/prompt_case::real,
     /*.refuses=*/false, /*.unreadable=*/"对不起，找不到该生！\n" + kAnotherTry, /*.plain=*/"",
     /*.minus_zero=*/"对不起，找不到该生！\n" + kAnotherTry, /*.minus_zero_file=*/{},
     /*.good=*/"1", /*.after_good=*/"1 A 70.0\n" + kAnotherTry, /*.good_file=*/{}},
    {/*.name=*/"lookup_name", /*.prefix=*/"4\n2\n", /*.kind=*/prompt_case::text,
     /*.refuses=*/false, /*.unreadable=*/"对不起，找不到该生！\n" + kAnotherTry,
     /*.plain=*/"对不起，找不到该生！\n" + kAnotherTry, /*.minus_zero=*/"",
     /*.minus_zero_file=*/{}, /*.good=*/"A", /*.after_good=*/"1 A 70.0\n" + kAnotherTry,
     /*.good_file=*/{}},
};

// Answers that no number prompt takes. Each is followed on its line by " 2",
// which must be dropped with it.
std::vector<std::string> unreadable_numbers(bool integer) {
  std::vector<std::string> bad = {"abc",
                                  "1x",
                                  "x1",
                                  "nan",
                                  "inf",
                                  "-inf",
                                  "1e999",
                                  "0x",
                                  "1,5",
                                  "--1",
                                  "+-1",
                                  std::string(1, '\0'),
                                  std::string("1\0", 2),
                                  "\xff\xfe",
                                  "\xe5\xbc",
                                  std::string(1 << 20, '7') + "x"};
  if (integer) {
    bad.insert(bad.end(), {"2147483648", "-2147483649", "99999999999999999999", "1.5", "1e0"});
  }
  return bad;
}

// Names that could garble the screen or the file, and names that are text.
const std::vector<std::string> kUnshowableNames = {std::string(1, '\0'),
                                                   std::string("A\0B", 3),
                                                   "\xff\xfe",
                                                   "A\xe5\xbc",
                                                   "\xc0\xaf",
                                                   "\xed\xa0\x80",
                                                   "A\x1b[2JB",
                                                   "\x7f",
                                                   "B\x01"};
const std::vector<std::string> kPlainNames = {
    "abc", "1x", "nan", "-0", "张三", "99999999999", "1e999", std::string(1 << 20, 'n')};

// The name of a parameterized case: its `name` field.
struct named_case {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    return info.param.name;
  }
};

class bad_input : public testing::TestWithParam<prompt_case> {};

TEST_P(bad_input, every_prompt_takes_only_complete_answers) {
  const prompt_case& p = GetParam();
  const harness::scratch_dir work("prompts");
  const fs::path file = work.path() / "a.txt";
  write_file(file, kTwo);
  std::string menu;
  {
    const harness::run_result r = run(work.path(), "");
    ASSERT_EQ(r.output.back(), '\n');
    menu = r.output.substr(0, r.output.size() - 1);
  }
  // The output up to the prompt: what is printed when the input ends there.
  const harness::run_result at = run(work.path(), p.prefix);
  expect_clean_end(at);
  ASSERT_EQ(at.output.back(), '\n');
  const std::string upto = at.output.substr(0, at.output.size() - 1);
  EXPECT_EQ(read_file(file), kTwo) << "input ended at the prompt";

  int runs = 0;
  const auto check = [&](const std::string& answer, std::string after,
                         const std::optional<std::string>& file_after, const char* what) {
    for (std::size_t at_menu = after.find("<menu>"); at_menu != std::string::npos;
         at_menu = after.find("<menu>")) {
      after.replace(at_menu, 6, menu);
    }
    write_file(file, kTwo);
    const harness::run_result r = run(work.path(), p.prefix + answer);
    ++runs;
    const std::string shown = answer.size() > 40 ? answer.substr(0, 40) + "..." : answer;
    SCOPED_TRACE(std::string(what) + " \"" + shown + "\"");
    expect_clean_end(r);
    EXPECT_EQ(r.output, upto + after);
    EXPECT_EQ(read_file(file), file_after.value_or(kTwo));
  };

  check("\n\n\n", "\n", {}, "empty lines");
  check("\r\n" + p.good + "\r\n", p.after_good, p.good_file, "CR LF after");
  if (p.kind == prompt_case::text) {
    for (const std::string& name : kPlainNames) {
      check(name + "\n", p.plain, {}, "plain name");
    }
    // A refused name is dropped with the rest of its line; a key is only
    // compared, so the rest of its line is read as the next answer.
    for (const std::string& name : kUnshowableNames) {
      check(name + (p.refuses ? " 2\n" : "\n"), p.unreadable, {}, "unshowable name");
    }
  } else {
    for (const std::string& bad : unreadable_numbers(p.kind == prompt_case::integer)) {
      check(bad + " 2\n", p.unreadable, {}, "unreadable");
    }
    check("-0\n", p.minus_zero, p.minus_zero_file, "minus zero");
  }
  std::printf("bad answers tried at %s: %d\n", p.name, runs);
}

INSTANTIATE_TEST_SUITE_P(prompts, bad_input, testing::ValuesIn(kPrompts), named_case());

// A prompt that endless garbage is typed at, and what it says each time.
struct garbage_case {
  const char* name;
  std::string prefix;   // the answers that reach the prompt
  std::string garbage;  // one line of garbage, typed 20000 times
  std::string message;  // told after each
};

void PrintTo(const garbage_case& c, std::ostream* os) {
  *os << c.name;
}

const garbage_case kGarbage[] = {
    {/*.name=*/"menu", /*.prefix=*/"", /*.garbage=*/"x\n", /*.message=*/kInvalid},
    {/*.name=*/"entry_number", /*.prefix=*/"1\n", /*.garbage=*/"x\n",
     /*.message=*/"学号必须是一个数，请重新输入！\n"},
    {/*.name=*/"entry_score", /*.prefix=*/"1\n5\nE\n", /*.garbage=*/"x\n",
     /*.message=*/"成绩必须是一个数，请重新输入！\n"},
    {/*.name=*/"entry_name", /*.prefix=*/"1\n5\n", /*.garbage=*/"\x01\n",
     /*.message=*/"姓名含有无法显示的字符，请重新输入！\n"},
};

class bad_input_garbage : public testing::TestWithParam<garbage_case> {};

TEST_P(bad_input_garbage, endless_garbage_is_read_through_to_the_end) {
  const garbage_case& c = GetParam();
  const harness::scratch_dir work("garbage");
  std::string input = c.prefix;
  for (int k = 0; k < 20000; ++k) {
    input += c.garbage;
  }
  const harness::run_result r = run(work.path(), input);
  expect_clean_end(r);
  EXPECT_EQ(count(r.output, c.message), 20000u);
  EXPECT_EQ(read_file(work.path() / "a.txt").value_or(""), "") << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(prompts, bad_input_garbage, testing::ValuesIn(kGarbage), named_case());

TEST(bad_input_name, a_name_of_a_megabyte_is_kept_whole) {
  const harness::scratch_dir work("long-name");
  const std::string name(1 << 20, 'n');
  const harness::run_result r = run(work.path(), "1\n5\n" + name + "\n50\n0\nx\n0\n1\n2\n2\n");
  expect_clean_end(r);
  EXPECT_EQ(read_file(work.path() / "a.txt"), "5  " + name + "  50.0\n");
  EXPECT_EQ(count(r.output, "\t\t\t5\t" + name + "\t50.0\n"), 1u);
}

// ---------------------------------------------------------------------------
// Damaged and unusual grade files.

// A grade file and what each command makes of it.
struct file_case {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  bool opens = true;                   // the reading commands can open it
  std::string notice;                  // told by every reading command; "" for none
  std::vector<std::string> listed;     // lines the listing shows, in this order
  std::optional<std::string> changed;  // a.txt after changing A to 99; nullopt: refused
  bool appends = true;                 // the entry can add a student
  bool unprivileged = false;           // run as a user that permission bits hold
  bool huge = false;                   // tried with the listing, the change and the entry only
};

// A command of the grade book, as the answers that run it once and quit.
struct command_case {
  const char* name;
  std::string input;
};

const command_case kCommands[] = {
    {"listing", "2\n2\n"},          {"bands", "5\n2\n"},
    {"ranking", "6\n2\n"},          {"lookup", "4\n2\nA\n2\n"},
    {"change", "3\n2\nA\n99\n2\n"}, {"entry", "1\n7\nG\n66\n0\nx\n0\n2\n"},
};

void put(const fs::path& dir, const std::string& bytes) {
  write_file(dir / "a.txt", bytes);
}

std::string student_line(long num, const std::string& name, double score) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%ld  %s  %.1f\n", num, name.c_str(), score);
  return buffer;
}

// The huge cases are made only when they run: kBigName in a case's texts
// stands for big_name(), a name of 100 MiB.
const std::string kBigName = "<a name of 100 MiB>";
const std::string& big_name() {
  static const std::string name(100u << 20, 'n');
  return name;
}
std::string expand(std::string text) {
  for (std::size_t at = text.find(kBigName); at != std::string::npos; at = text.find(kBigName)) {
    text.replace(at, kBigName.size(), big_name());
  }
  return text;
}

std::vector<file_case> file_cases() {
  const std::string a = "1  A     70.0\n";
  // What stands at the start of the garbage shows as "??": a control byte
  // and a byte that is no character.
  std::string garbage = "\x01\x80 ";
  std::mt19937 random(5);
  for (int k = 0; k < 4096; ++k) {
    garbage += static_cast<char>(random() & 0xFF);
  }
  const auto line1 = [](const std::string& list) { return "\t\t\t" + list + "\n"; };
  // The line where the unreadable record begins, and what stands there.
  const auto bad = [](int line, const std::string& start) {
    return "文件a.txt第" + std::to_string(line) + "行以“" + start + "”开头的记录无法读取，";
  };
  return {
      {/*.name=*/"binary_garbage_after_a_student",
       /*.make=*/[=](auto d) { put(d, a + garbage); }, /*.opens=*/true, /*.notice=*/bad(2, "??"),
       /*.listed=*/{line1("1\tA\t70.0")}, /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"NUL_bytes_in_a_name",
       /*.make=*/[](auto d) { put(d, std::string("1  A\0B  70.0\n2  B  80.0\n", 24)); },
       /*.opens=*/true, /*.notice=*/bad(1, "1"), /*.listed=*/{}, /*.changed=*/{},
       /*.appends=*/false},
      {/*.name=*/"a_line_of_NUL_bytes",
       /*.make=*/[=](auto d) { put(d, a + std::string(3, '\0') + "\n2  B  80.0\n"); },
       /*.opens=*/true, /*.notice=*/bad(2, "???"), /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"an_escape_sequence_in_a_name",
       /*.make=*/[](auto d) { put(d, "1  A\x1b[2J  70.0\n"); }, /*.opens=*/true,
       /*.notice=*/bad(1, "1"), /*.listed=*/{}, /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"a_name_of_100_MiB",
       /*.make=*/[=](auto d) { put(d, a + "2  " + big_name() + "  80.0\n"); }, /*.opens=*/true,
       /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0"), line1("2\t" + kBigName + "\t80.0")},
       /*.changed=*/"1  A  99.0\n2  " + kBigName + "  80.0\n", /*.appends=*/true,
       /*.unprivileged=*/false, /*.huge=*/true},
      {/*.name=*/"a_number_of_100_MiB",
       /*.make=*/[=](auto d) { put(d, a + std::string(100u << 20, '9') + "\n"); },
       /*.opens=*/true, /*.notice=*/bad(2, std::string(16, '9')), /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/{},
       /*.appends=*/false, /*.unprivileged=*/false, /*.huge=*/true},
      {/*.name=*/"a_number_of_400_digits",
       /*.make=*/[=](auto d) { put(d, a + "1" + std::string(399, '0') + "  B  80.0\n"); },
       /*.opens=*/true, /*.notice=*/bad(2, "1" + std::string(15, '0')),
       /*.listed=*/{line1("1\tA\t70.0")}, /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"400_digits_that_make_12",
       /*.make=*/[=](auto d) { put(d, a + std::string(398, '0') + "12  C  50.0\n"); },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0"), line1("12\tC\t50.0")},
       /*.changed=*/"1  A  99.0\n12  C  50.0\n"},
      {/*.name=*/"a_score_of_nan",
       /*.make=*/[=](auto d) { put(d, a + "2  B  nan\n3  C  50.0\n"); }, /*.opens=*/true,
       /*.notice=*/bad(2, "2"), /*.listed=*/{line1("1\tA\t70.0")}, /*.changed=*/{},
       /*.appends=*/false},
      {/*.name=*/"a_score_too_large_for_a_float",
       /*.make=*/[=](auto d) { put(d, a + "2  B  1e39\n"); }, /*.opens=*/true,
       /*.notice=*/bad(2, "2"), /*.listed=*/{line1("1\tA\t70.0")}, /*.changed=*/{},
       /*.appends=*/false},
      {/*.name=*/"CR_LF_line_ends",
       /*.make=*/[](auto d) { put(d, "1  A     70.0\r\n2  B     80.0\r\n"); }, /*.opens=*/true,
       /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0"), line1("2\tB\t80.0")},
       /*.changed=*/"1  A  99.0\n2  B  80.0\n"},
      {/*.name=*/"CR_line_ends",
       /*.make=*/[](auto d) { put(d, "1  A     70.0\r2  B     80.0\r"); }, /*.opens=*/true,
       /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0"), line1("2\tB\t80.0")},
       /*.changed=*/"1  A  99.0\n2  B  80.0\n"},
      {/*.name=*/"CR_line_ends_third_record_damaged",
       /*.make=*/[](auto d) { put(d, "1  A  70.0\r2  B  80.0\r3  C  x\r"); }, /*.opens=*/true,
       /*.notice=*/bad(3, "3"), /*.listed=*/{line1("1\tA\t70.0"), line1("2\tB\t80.0")},
       /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"no_final_line_end",
       /*.make=*/[](auto d) { put(d, "1  A  70.0\n2  B  80.0"); }, /*.opens=*/true,
       /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0"), line1("2\tB\t80.0")},
       /*.changed=*/"1  A  99.0\n2  B  80.0\n"},
      {/*.name=*/"a_last_record_of_a_number_only", /*.make=*/[=](auto d) { put(d, a + "2"); },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0"), line1("2\t\t0.0")},
       /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"a_last_record_without_a_score", /*.make=*/[=](auto d) { put(d, a + "2  B"); },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0"), line1("2\tB\t0.0")},
       // The change refuses: it would write B back with a score of 0.
       /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"a_directory", /*.make=*/[](auto d) { fs::create_directory(d / "a.txt"); },
       /*.opens=*/false, /*.notice=*/"", /*.listed=*/{}, /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"a_pipe",
       /*.make=*/[](auto d) { ASSERT_EQ(mkfifo((d / "a.txt").c_str(), 0666), 0); },
       /*.opens=*/false, /*.notice=*/"", /*.listed=*/{}, /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"a_link_to_an_endless_device",
       /*.make=*/[](auto d) { fs::create_symlink("/dev/zero", d / "a.txt"); }, /*.opens=*/false,
       /*.notice=*/"", /*.listed=*/{}, /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"a_link_to_itself",
       /*.make=*/[](auto d) { fs::create_symlink("a.txt", d / "a.txt"); }, /*.opens=*/false,
       /*.notice=*/"", /*.listed=*/{}, /*.changed=*/{}, /*.appends=*/false},
      {/*.name=*/"a_link_to_a_file_in_another_directory",
       /*.make=*/
       [=](auto d) {
         fs::create_directory(d / "real");
         write_file(d / "real" / "b.txt", a);
         fs::create_symlink("real/b.txt", d / "a.txt");
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n"},
      {/*.name=*/"a_file_that_cannot_be_read",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         fs::permissions(d / "a.txt", fs::perms::none);
       },
       /*.opens=*/false, /*.notice=*/"", /*.listed=*/{}, /*.changed=*/{}, /*.appends=*/false,
       /*.unprivileged=*/true},
      {/*.name=*/"a_file_that_cannot_be_written",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         fs::permissions(d / "a.txt",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")}, /*.changed=*/{},
       /*.appends=*/false, /*.unprivileged=*/true},
      {/*.name=*/"a_directory_that_cannot_be_written",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         fs::permissions(d / "a.txt", fs::perms::all);
         fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
       },
       // Nothing can be written beside the file: the change writes it in place.
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n", /*.appends=*/true, /*.unprivileged=*/true},
      {/*.name=*/"a_temporary_file_of_a_killed_copys_save",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         write_file(d / (kDeadCopy + "Ab12Cd"), "9  Z  1.0\npartial li");
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n"},
      {/*.name=*/"a_temporary_file_of_a_killed_copy_a_link_to_another_file",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         write_file(d / "victim", "keep me\n");
         fs::create_symlink("victim", d / (kDeadCopy + "link00"));
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n"},
      {/*.name=*/"a_directory_named_as_a_temporary_file_and_a_txt_saving_a_pipe",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         fs::create_directories(d / (kDeadCopy + "dir000") / "inside");
         ASSERT_EQ(mkfifo((d / "a.txt.saving").c_str(), 0666), 0);
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n"},
      {/*.name=*/"a_lock_file_that_cannot_be_written",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         fs::permissions(d / "a.txt", fs::perms::all);
         write_file(d / "a.txt.lock", "");
         fs::permissions(d / "a.txt.lock", fs::perms::owner_read);
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n", /*.appends=*/true, /*.unprivileged=*/true},
      {/*.name=*/"a_lock_file_that_cannot_be_read_or_written",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         fs::permissions(d / "a.txt", fs::perms::all);
         write_file(d / "a.txt.lock", "");
         fs::permissions(d / "a.txt.lock", fs::perms::none);
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n", /*.appends=*/true, /*.unprivileged=*/true},
      {/*.name=*/"a_lock_file_a_link_to_another_file",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         fs::create_symlink("victim", d / "a.txt.lock");
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n"},
      {/*.name=*/"a_lock_file_a_pipe",
       /*.make=*/
       [=](auto d) {
         put(d, a);
         ASSERT_EQ(mkfifo((d / "a.txt.lock").c_str(), 0666), 0);
       },
       /*.opens=*/true, /*.notice=*/"", /*.listed=*/{line1("1\tA\t70.0")},
       /*.changed=*/"1  A  99.0\n"},
  };
}

// One command run on one grade file.
struct file_run {
  file_case file;
  command_case command;
  std::string name;  // the file's name and the command's
};

void PrintTo(const file_run& c, std::ostream* os) {
  *os << c.name;
}

// Every command on every file, but the huge files only with the commands
// they are tried with.
std::vector<file_run> file_runs() {
  std::vector<file_run> runs;
  for (const file_case& f : file_cases()) {
    for (const command_case& c : kCommands) {
      const std::string what = c.name;
      if (!f.huge || what == "listing" || what == "change" || what == "entry") {
        runs.push_back({f, c, std::string(f.name) + "_" + c.name});
      }
    }
  }
  return runs;
}

// Runs as "nobody" when the tests run as root; false when that cannot be done here.
bool can_run_unprivileged() {
  const harness::scratch_dir work("probe");
  fs::permissions(work.path(), fs::perms::all);
  harness::run_options options;
  options.unprivileged = true;
  return run(work.path(), "", options).status == 0;
}

class damaged_file : public testing::TestWithParam<file_run> {};

TEST_P(damaged_file, every_command_keeps_what_can_be_read) {
  const file_case& f = GetParam().file;
  const command_case& command = GetParam().command;
  if (f.unprivileged && !can_run_unprivileged()) {
    FAIL() << "cannot run as an unprivileged user here";
  }
  harness::run_options options;
  options.unprivileged = f.unprivileged;
  const std::string what = command.name;
  const harness::scratch_dir work("file");
  fs::permissions(work.path(), fs::perms::all);
  const fs::path file = work.path() / "a.txt";
  f.make(work.path());
  const std::string before = snapshot(file);
  const std::string victim = snapshot(work.path() / "victim");
  const harness::run_result r = run(work.path(), command.input, options);
  expect_clean_end(r);
  const std::string after = snapshot(file);
  EXPECT_EQ(snapshot(work.path() / "victim"), victim);
  // EXPECT_EQ, but a difference in a file of a hundred MiB is told by its size.
  const auto expect_same = [&](const std::string& actual, const std::string& expected,
                               const char* which) {
    if (f.huge) {
      EXPECT_TRUE(actual == expected)
          << which << ": " << actual.size() << " bytes, not " << expected.size();
    } else {
      EXPECT_EQ(actual, expected) << which;
    }
  };
  if (what == "entry") {
    if (f.appends) {
      EXPECT_EQ(count(r.output, kCannotOpen) + count(r.output, kAppendFailed), 0u);
      const std::string added = "7  G     66.0\n";
      ASSERT_GE(after.size(), before.size() + added.size());
      expect_same(after.substr(0, before.size()), before, "nothing already there is lost");
      EXPECT_EQ(after.substr(after.size() - added.size()), added);
    } else {
      EXPECT_EQ(count(r.output, kCannotOpen) + count(r.output, "不能添加学生！\n"), 1u);
      expect_same(after, before, "the file stays");
    }
    return;
  }
  if (!f.opens) {
    EXPECT_EQ(count(r.output, kCannotOpen), 1u);
    EXPECT_EQ(after, before);
    return;
  }
  if (what != "change") {
    EXPECT_EQ(count(r.output, kCannotOpen), 0u);
  }
  if (!f.notice.empty()) {
    EXPECT_EQ(count(r.output, f.notice), 1u);
  }
  if (what == "listing") {
    // From the menu's prompt on: the notice, the heading, the students, the
    // return question.
    std::string listing = "请输入选项：";
    if (!f.notice.empty()) {
      listing += f.notice + "这里只有它前面的学生！\n";
    }
    listing += "\t\t\t全部的学生信息：\n";
    for (const std::string& line : f.listed) {
      listing += expand(line);
    }
    listing += kReturn;
    const std::string shown = r.output.substr(r.output.find("请输入选项："));
    expect_same(shown, listing, "the listing");
  }
  if (what == "lookup" && !f.listed.empty()) {
    EXPECT_EQ(count(r.output, "1 A 70.0\n"), 1u);
  }
  if (what == "change") {
    EXPECT_EQ(count(r.output, kChanged), f.changed ? 1u : 0u);
    if (f.changed) {
      const std::string link = before.substr(0, before.find("file "));
      expect_same(after, link + "file " + expand(*f.changed), "the changed file");
      EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{})
          << "no temporary file is left behind, neither its own nor a killed copy's";
    } else {
      expect_same(after, before, "the file stays");
      EXPECT_EQ(count(r.output, kCannotOpen) + count(r.output, "不能修改成绩！\n"), 1u)
          << "the refusal is told";
    }
  } else {
    expect_same(after, before, "only the change of score writes");
  }
}

INSTANTIATE_TEST_SUITE_P(files, damaged_file, testing::ValuesIn(file_runs()), named_case());

// ---------------------------------------------------------------------------
// Writes that fail.

// An append that fails at a file-size limit (the real limit, whose signal
// the program must survive): the file before, the limit, and what is left,
// with what the entry says. Where the limit falls, at the first student, a
// line end that was missing or a new file, is tried in-process: store_test's
// file_size_limit.
struct append_fault_case {
  const char* name;
  std::string before;
  std::uintmax_t limit;  // the largest file the program may write, in bytes
  std::string after;
  std::size_t saved;  // students appended before the failure
};

void PrintTo(const append_fault_case& c, std::ostream* os) {
  *os << c.name;
}

const append_fault_case kAppendFaults[] = {
    {/*.name=*/"second_student", /*.before=*/"1  A     70.0\n", /*.limit=*/36,
     /*.after=*/"1  A     70.0\n2  B     80.0\n", /*.saved=*/1},
};

class write_fault_append : public testing::TestWithParam<append_fault_case> {};

TEST_P(write_fault_append, a_failed_append_is_told_and_taken_back) {
  const append_fault_case& c = GetParam();
  const harness::scratch_dir work("append-fault");
  write_file(work.path() / "a.txt", c.before);
  harness::run_options options;
  options.file_size_limit = c.limit;
  const harness::run_result r = run(work.path(), "1\n2\nB\n80\n3\nC\n90\n0\nx\n0\n2\n", options);
  expect_clean_end(r);
  EXPECT_EQ(count(r.output, kAppendFailed), 1u);
  EXPECT_EQ(count(r.output, "输入学生的学号："), c.saved + 1) << "entry ends at the failure";
  EXPECT_EQ(read_file(work.path() / "a.txt"), c.after);
}

INSTANTIATE_TEST_SUITE_P(limits, write_fault_append, testing::ValuesIn(kAppendFaults),
                         named_case());

TEST(write_fault, a_failed_rewrite_leaves_the_old_file) {
  const harness::scratch_dir work("rewrite-fault");
  std::string before;
  for (int k = 1; k <= 2000; ++k) {
    before += std::to_string(k) + "  N" + std::to_string(k) + "  60.0\n";
  }
  write_file(work.path() / "a.txt", before);
  harness::run_options options;
  options.file_size_limit = 8192;
  const harness::run_result r = run(work.path(), "3\n1\n1500\n99\n2\n", options);
  expect_clean_end(r);
  EXPECT_EQ(count(r.output, kSaveFailed), 1u);
  EXPECT_EQ(count(r.output, kChanged), 0u);
  EXPECT_EQ(read_file(work.path() / "a.txt"), before);
  EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
}

// The file after the change of student `who`'s score to `score`, written as the
// rewrite writes it; independent of the program's own formatting.
std::string rewritten(int students, int who, int score) {
  std::string text;
  for (int k = 1; k <= students; ++k) {
    text += student_line(k, "N" + std::to_string(k), k == who ? score : 60.0);
  }
  return text;
}

// Lowers the file-size limit of the unprivileged process `pid` to `bytes`,
// from a process of the same user (root may lack the right to do it to
// another user's process); false where it cannot.
bool lower_file_size_limit(int pid, rlim_t bytes) {
  const pid_t child = fork();
  if (child == 0) {
    if (!harness::become_nobody()) {
      _exit(2);
    }
    const rlimit limit{bytes, bytes};
    _exit(prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A change in a read-only directory, where no journal can be made beside the
// file, that overwrites a.txt in place and fails where the old bytes cannot
// be written back either (where they can, the file is as before: tried
// in-process, store_test's file_size_limit): the program is stopped as soon as the first student's
// score in a.txt has changed, its file-size limit is lowered to that byte, and it goes on. It must
// not say that the file is as it was.
TEST(write_fault, a_failed_overwrite_that_cannot_be_put_back_is_told) {
  if (!can_run_unprivileged()) {
    FAIL() << "cannot run as an unprivileged user here";
  }
  const harness::scratch_dir work("unprotected-torn");
  const fs::path file = work.path() / "a.txt";
  std::string before;
  for (int k = 1; k <= 1000000; ++k) {
    before += std::to_string(k) + "  N" + std::to_string(k) + "  60.0\n";
  }
  const std::size_t score_at = std::string("1  N1  ").size();
  harness::run_options options;
  options.unprivileged = true;
  options.env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"};
  // The stop may come after the write ended; then the change is tried again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    fs::permissions(work.path(), fs::perms::all);
    write_file(file, before);
    fs::permissions(file, fs::perms::all);
    fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    harness::interactive copy({kExe}, work.path(), options);
    ASSERT_TRUE(copy.wait_for("请输入选项："));
    ASSERT_TRUE(copy.type("3\n1\n1\n"));
    ASSERT_TRUE(copy.wait_for("请输入修改的成绩：\n"));
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(copy.type("100\n2\n"));
    // Not a timing: only a bound on a wait for a change that never comes.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool stopped = false;
    for (char c = '6'; c == '6' && std::chrono::steady_clock::now() < bound;) {
      if (pread(fd, &c, 1, static_cast<off_t>(score_at)) == 1 && c != '6') {
        stopped = kill(copy.pid(), SIGSTOP) == 0;
      }
    }
    close(fd);
    ASSERT_TRUE(stopped) << "a.txt never changed";
    ASSERT_TRUE(lower_file_size_limit(copy.pid(), score_at));
    kill(copy.pid(), SIGCONT);
    copy.end_input();
    const harness::run_result r = copy.finish();
    fs::permissions(work.path(), fs::perms::all);
    expect_clean_end(r);
    if (count(r.output, kChanged) == 1) {
      ASSERT_EQ(read_file(file), rewritten(1000000, 1, 100));
      continue;  // the whole change was written before the stop
    }
    EXPECT_EQ(count(r.output, "写入文件失败，修改没有保存，文件a.txt可能已损坏，请检查它！\n"), 1u);
    EXPECT_EQ(count(r.output, kSaveFailed), 0u) << "the file is not as it was";
    EXPECT_FALSE(read_file(file) == before) << "the file is as it was, yet said to be torn";
    return;
  }
  FAIL() << "every change was written whole before it could be stopped";
}

TEST(write_fault, a_rewrite_killed_at_any_moment_leaves_old_or_new_whole) {
  if (!harness::run_under().empty()) {
    GTEST_SKIP() << "timed kills are not run under " << std::getenv("ZADO_RUN_UNDER");
  }
  const harness::scratch_dir work("kill");
  const fs::path file = work.path() / "a.txt";
  const int students = 100000;
  const int who = 77777;
  std::string current;
  for (int k = 1; k <= students; ++k) {
    current += std::to_string(k) + "  N" + std::to_string(k) + "  60.0\n";
  }
  write_file(file, current);
  const auto change = [&](int score) {
    return "3\n1\n" + std::to_string(who) + "\n" + std::to_string(score) + "\n2\n";
  };
  // How long one whole change takes here (the median of three), to spread
  // the kills over it.
  std::vector<std::chrono::microseconds> takes;
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(count(run(work.path(), change(60)).output, kChanged), 1u);
    takes.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
  }
  std::sort(takes.begin(), takes.end());
  const std::chrono::microseconds whole = takes[1];
  current = rewritten(students, who, 60);
  ASSERT_EQ(read_file(file), current);

  std::mt19937 random(42);
  std::uniform_int_distribution<long> moment(0, whole.count() * 11 / 10);
  int killed = 0;
  int finished = 0;
  for (int round = 0; round < 200; ++round) {
    const int score = 10 + round % 80;
    const std::string next = rewritten(students, who, score);
    harness::run_options options;
    options.kill_after = std::chrono::microseconds(moment(random));
    const harness::run_result r = run(work.path(), change(score), options);
    const std::optional<std::string> now = read_file(file);
    ASSERT_TRUE(now == current || now == next) << "round " << round << ": a.txt is a mix";
    if (count(r.output, kChanged) != 0) {
      EXPECT_EQ(now, next) << "round " << round << ": success told, change not in the file";
    }
    if (r.signal != 0) {
      ++killed;
    } else {
      ++finished;
      EXPECT_EQ(now, next) << "round " << round << ": ended without the change";
    }
    current = *now;
  }
  // A rewrite after all those kills still works and cleans up.
  ASSERT_EQ(count(run(work.path(), change(91)).output, kChanged), 1u);
  EXPECT_EQ(read_file(file), rewritten(students, who, 91));
  EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{})
      << "the killed rewrites' temporary files are removed";
  std::printf("rewrites killed: %d, finished: %d, none left a mix\n", killed, finished);
  EXPECT_GT(killed, 20) << "the kills missed the program";
}

// ---------------------------------------------------------------------------
// Memory over a long session.

// Too little memory for a large file ("ulimit -v 30000" and 10^6 students)
// is told, never an abort: every command that keeps a table of the file ends
// as after a failed read, the program goes on to the return question and
// ends with status 0, and the file stays as it was. The entry keeps no table
// of the file and manages: it asks its first question.
TEST(memory, too_little_for_the_file_is_told_by_every_command) {
  if (harness::kSanitized || !harness::run_under().empty()) {
    GTEST_SKIP() << "a sanitizer or valgrind needs more memory itself";
  }
  const harness::scratch_dir work("no-memory");
  const fs::path file = work.path() / "a.txt";
  std::string text;
  for (int k = 0; k < 1000000; ++k) {
    text += std::to_string(2023000101 + k) + "  张三" + std::to_string(k % 10) + "  " +
            std::to_string(k % 101) + ".5\n";
  }
  write_file(file, text);
  const std::string told = "内存不足，文件a.txt太大，无法完成，请关闭其他程序后再试！\n";
  harness::run_options options;
  options.memory_limit = std::uintmax_t{30000} << 10;
  options.limit = std::chrono::seconds(60);
  for (const command_case& command : kCommands) {
    SCOPED_TRACE(command.name);
    // The command's own answers, then "2" quits at the return question.
    const harness::run_result r = run(work.path(), command.input.substr(0, 2) + "2\n", options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.signal, 0);
    if (std::string(command.name) == "entry") {
      EXPECT_EQ(count(r.output, "请以0作为输入学生学号信息的结束！\n"), 1u)
          << r.output.substr(0, 2000);
    } else {
      EXPECT_EQ(count(r.output, told), 1u) << r.output.substr(0, 2000);
      EXPECT_EQ(count(r.output, kReturn), 1u);
    }
    EXPECT_EQ(read_file(file), text) << "the file stays as it was";
    EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
  }
}

// Memory may run out only after the questions: the file another program
// saved meanwhile is too large for the change's or the entry's second look
// at it, as its record of 50 MiB is held whole. The change and the entry say
// that nothing was saved, and the file is the one the other program saved.
TEST(memory, too_little_after_the_questions_is_told_as_nothing_saved) {
  if (harness::kSanitized || !harness::run_under().empty()) {
    GTEST_SKIP() << "a sanitizer or valgrind needs more memory itself";
  }
  const std::string large = "1  A  70.0\n2  " + std::string(50u << 20, 'n') + "  80.0\n";
  const struct {
    const char* what;
    std::string up_to_the_last_question;
    std::string last_question;
    std::string told;
  } cases[] = {
      {"change", "3\n1\n1\n", "请输入修改的成绩：",
       "内存不足，修改没有保存，请关闭其他程序后再试！\n"},
      {"entry", "1\n7\nG\n", "输入学生的C语言成绩：",
       "内存不足，这名学生没有保存，请关闭其他程序后再试！\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const harness::scratch_dir work("no-memory-later");
    const fs::path file = work.path() / "a.txt";
    write_file(file, "1  A  70.0\n");
    harness::run_options options;
    options.env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TERM=dumb"};
    options.memory_limit = std::uintmax_t{30000} << 10;
    options.limit = std::chrono::seconds(60);
    harness::interactive program({kExe}, work.path(), options);
    ASSERT_TRUE(program.type(c.up_to_the_last_question) && program.wait_for(c.last_question))
        << program.output();
    write_file(file, large);
    ASSERT_TRUE(program.type("99\n0\nx\n0\n2\n"));
    const harness::run_result r = program.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.output, c.told), 1u) << r.output.substr(r.output.size() - 600);
    EXPECT_EQ(count(r.output, kReturn), 1u);
    EXPECT_TRUE(read_file(file) == large) << "the file stays as the other program saved it";
    EXPECT_EQ(temporaries(work.path()), std::vector<std::string>{});
  }
}

TEST(memory, stays_flat_over_a_long_session) {
  if (harness::kSanitized || !harness::run_under().empty()) {
    GTEST_SKIP() << "a sanitizer or valgrind holds on to freed memory";
  }
  const harness::scratch_dir work("memory");
  std::string file;
  for (int k = 1; k <= 60; ++k) {
    // In the rewriting form, with N9 at 50.0 already, so each change of N9
    // to 50 writes the same bytes again.
    file += std::to_string(k) + "  N" + std::to_string(k) + "  " +
            (k == 9 ? std::string("50.0") : std::to_string(k) + ".5") + "\n";
  }
  // One round: each command that reads, a change, a bad answer, an entry of
  // nobody, and one invalid option; eight trips through the menu.
  const std::string round = "2 1\n4 2 N7 1\n5 1\n6 1\n3 1 9 9x\n1\n3 2 N9 50 1\nabc\n1 0 x 0 1\n";
  const auto peak = [&](int trips) {
    write_file(work.path() / "a.txt", file);
    std::string input;
    for (int k = 0; k < trips / 8; ++k) {
      input += round;
    }
    input += "7\n";
    harness::run_options options;
    options.limit = std::chrono::minutes(10);
    options.keep_output = false;
    options.watch_memory = true;
    const harness::run_result r = run(work.path(), input, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(work.path() / "a.txt"), file) << "the change of N9 to 50 keeps the file";
    return r.peak_rss_kb;
  };
  const long small = peak(1000);
  const long large = peak(100000);
  ASSERT_GT(small, 0) << "the memory of the program could not be watched";
  std::printf("peak resident memory: %ld KiB after 1,000 trips, %ld KiB after 100,000\n", small,
              large);
  EXPECT_LE(large, small + 512) << "memory grows with the length of the session";
}

}  // namespace
