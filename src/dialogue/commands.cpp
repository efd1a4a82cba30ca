#include "dialogue/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dialogue/answers.h"
#include "dialogue/printed_lines.h"
#include "platform/conversion.h"
#include "text/characters.h"
#include "text/encoding.h"

namespace zado {

namespace {

constexpr const char* kCannotOpen = "Cannot open the file!\n";
// Another copy of the program held a.txt for writing for the whole wait.
constexpr const char* kBusy = "另一个程序正在写文件a.txt，请稍后再试！\n";
// Another program (a spreadsheet, a virus scanner) held a.txt open for the
// whole wait (Windows): for a reading command, the entry and the change.
constexpr const char* kHeld = "文件a.txt正被另一个程序打开（例如Excel），请关闭它后再试！\n";
constexpr const char* kHeldEntry =
    "文件a.txt正被另一个程序打开（例如Excel），不能添加学生，请关闭它后再试！\n";
constexpr const char* kHeldChange =
    "文件a.txt正被另一个程序打开（例如Excel），不能修改成绩，请关闭它后再试！\n";

// Puts everything a command printed on the screen when it returns, however
// it returns (also when the input runs out at one of its questions).
class shown_at_end {
 public:
  explicit shown_at_end(console& c) : c_(c) {}
  shown_at_end(const shown_at_end&) = delete;
  shown_at_end& operator=(const shown_at_end&) = delete;
  ~shown_at_end() { c_.out.flush(); }

 private:
  console& c_;
};

// Memory ran out: the file is too large for what the system gives the
// program now. In a change or an entry, after its questions.
constexpr const char* kNoMemoryChange = "内存不足，修改没有保存，请关闭其他程序后再试！\n";
constexpr const char* kNoMemoryEntry = "内存不足，这名学生没有保存，请关闭其他程序后再试！\n";

// A file saved by Notepad as "Unicode": not a byte of it can be read as records.
constexpr const char* kUtf16 =
    "文件a.txt是以UTF-16（Unicode）编码保存的，请把它另存为ANSI或UTF-8编码后再使用！\n";

// The most characters of a damaged record's start that are shown.
constexpr std::size_t kShownStart = 16;

// What stands at the start of a damaged record, `bytes` in the file's
// encoding `file`, as a console in `console` shows it: at most kShownStart
// characters, and "?" for each control byte (C1 controls too) and each byte
// that is no character of `file`, so that nothing in it acts on the screen.
std::string shown_start(std::string_view bytes, encoding file, encoding console) {
  std::string plain;
  for (std::size_t chars = 0; !bytes.empty() && chars < kShownStart; ++chars) {
    std::size_t n = char_length(bytes, file);
    const bool c1 = file == encoding::utf8 && utf8_c1_control(bytes);
    if (n == 0 || (n == 1 && is_control(bytes[0])) || c1) {
      plain += '?';
      n = n == 0 ? 1 : n;
    } else {
      plain.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return convert(plain, file, console);
}

// Tells in one line where the unreadable record of `read` begins and what
// stands there (its bytes in the file's encoding, shown in the console's),
// then `rest`.
void say_bad_record(console& c, const loaded& read, std::string_view rest) {
  c.say("文件a.txt第" + std::to_string(read.bad_line) + "行以“");
  c.out.append(shown_start(read.bad_start, read.bad_start_in, c.enc));
  c.say("”开头的记录无法读取，");
  c.say(rest);
}

// Loads the grade file for a command that only reads it. Tells the user when
// the file cannot be opened (false) or was read only up to a damaged record.
bool load_to_read(console& c) {
  const loaded file = load(c.enc);
  c.out.names_in(file.form.names, file.form.names_valid);
  if (!file.opened) {
    c.say(file.busy ? kBusy : file.held ? kHeld : kCannotOpen);
    return false;
  }
  if (file.utf16) {
    c.say(kUtf16);
    return false;
  }
  if (file.bad_line != 0) {
    say_bad_record(c, file, "这里只有它前面的学生！\n");
  }
  return true;
}

// Asks `prompt` until a readable answer comes, telling `again` after each
// unreadable one.
template <typename T>
T ask(console& c, const char* prompt, const char* again,
      std::optional<T> (*read)(std::istream&, encoding)) {
  for (;;) {
    c.say(prompt);
    if (std::optional<T> answer = read(c.in, c.enc)) {
      return *answer;
    }
    c.say(again);
  }
}

// The student the user names for a change or a lookup: the way (1 by number,
// 2 by name) and the key. The way's question is `choice`; nullopt and
// `asked` false when the way is neither 1 nor 2.
struct search {
  bool asked = false;
  std::optional<std::size_t> found;
};

search find_student(console& c, const char* choice, const char* by_number, const char* by_name) {
  // The names of `s` are in the file's encoding; so is the name looked for.
  c.say(choice);
  const std::optional<double> way = read_real(c.in, c.enc);
  search result;
  if (way == 1.0) {
    c.say(by_number);
    result.asked = true;
    if (const std::optional<double> key = read_real(c.in, c.enc)) {
      result.found = findnum(*key);
    }
  } else if (way == 2.0) {
    c.say(by_name);
    result.asked = true;
    // A name the file's encoding cannot hold is no name in the file.
    if (std::string key = read_typed(c.in, c.enc); store_typed(key, c.enc, s_form.names)) {
      result.found = findname(key);
    }
  }
  return result;
}

// What the statistics after the ranking count: the passes (scores of 60 or
// more) and the sum of the scores, in ranked order.
struct tally {
  double passes = 0;
  double sum = 0;
  void add(float score) {
    if (score >= 60) {
      passes += 1;
    }
    sum += static_cast<double>(score);
  }
};

// What the entry says when a student could not be appended for `why`.
const char* not_appended(saved why) {
  switch (why) {
    case saved::busy:
      return "另一个程序正在写文件a.txt，这名学生没有保存，请稍后再试！\n";
    case saved::unstorable:
      return "姓名含有文件a.txt无法保存的字符，这名学生没有保存！\n";
    case saved::utf16:
      return "文件a.txt是以UTF-16（Unicode）编码保存的，这名学生没有保存，"
             "请把它另存为ANSI或UTF-8编码后再使用！\n";
    case saved::held:
      return "文件a.txt正被另一个程序打开（例如Excel），这名学生没有保存，请关闭它后再试！\n";
    case saved::cut_short:
      return "文件a.txt的最后一条记录不完整，为了不弄乱它，这名学生没有保存！\n";
    case saved::ok:          // never asked
    case saved::unreadable:  // told with its line and start
    case saved::not_opened:
    case saved::failed:
    case saved::damaged:  // only a change writes in place
    case saved::changed:  // an append is made to the file as it is then
      break;
  }
  return "写入文件失败，这名学生没有保存！\n";
}

}  // namespace

void input(console& c) {
  const shown_at_end shown(c);
  c.clear();
  // The entry only appends, but a last record cut short must be known first;
  // no table of the students is needed for that.
  const loaded file = check(c.enc);
  if (file.busy) {
    c.say(kBusy);
    return;
  } else if (file.held) {
    c.say(kHeldEntry);
    return;
  } else if (file.utf16) {
    c.say(kUtf16);
    return;
  } else if (file.opened && file.bad_line != 0) {
    // Students appended behind the damage would be shown by no command.
    say_bad_record(c, file, "添加在它后面的学生将无法显示，不能添加学生！\n");
    return;
  } else if (file.whole() && file.cut_short) {
    // The next number typed would be read back as the missing name or score.
    c.say("文件a.txt的最后一条记录不完整，为了不弄乱它，不能添加学生！\n");
    return;
  }
  appender to_file(c.enc, file);
  if (const saved opened = to_file.open(); opened != saved::ok) {
    c.say(opened == saved::busy ? kBusy : opened == saved::held ? kHeldEntry : kCannotOpen);
    return;
  }
  c.say("请以0作为输入学生学号信息的结束！\n");
  for (;;) {
    student st;
    std::string name;  // the bytes of st.name
    st.num = ask(c, "输入学生的学号：", "学号必须是一个数，请重新输入！\n", read_real);
    for (;;) {
      c.say("输入学生的姓名：");
      // The file's encoding as loaded must hold the name; the append makes
      // sure again with the file as it is then.
      if (std::optional<std::string> typed = read_name(c.in, c.enc);
          typed && typed_for_file(*typed, c.enc, file.form.names)) {
        name = std::move(*typed);
        st.name = name;
        break;
      }
      // Control bytes or broken characters would garble the screen and the
      // file, and a character the file's encoding lacks could not be stored.
      c.say("姓名含有无法显示的字符，请重新输入！\n");
    }
    st.score = ask(c, "输入学生的C语言成绩：", "成绩必须是一个数，请重新输入！\n", read_score);
    if (st.num == 0) {
      return;
    }
    saved added = saved::failed;
    try {
      added = to_file.append(st);
    } catch (const std::bad_alloc&) {
      // The line is written in one go after all else, so nothing of it is there.
      free_table();
      c.say(kNoMemoryEntry);
      return;
    }
    if (added == saved::unreadable) {
      say_bad_record(c, to_file.damage(), "添加在它后面的学生将无法显示，这名学生没有保存！\n");
      return;
    } else if (added != saved::ok) {
      c.say(not_appended(added));
      return;
    }
  }
}

void output(console& c) {
  const shown_at_end shown(c);
  if (!load_to_read(c)) {
    return;
  }
  c.say("\t\t\t全部的学生信息：\n");
  for (const student& st : s) {
    list_line(c.out, st);
  }
}

void modify(console& c) {
  const shown_at_end shown(c);
  c.clear();
  const loaded file = load(c.enc);
  if (!file.opened) {
    c.say(file.busy ? kBusy : file.held ? kHeldChange : kCannotOpen);
    return;
  }
  if (file.utf16) {
    c.say(kUtf16);
    return;
  }
  if (file.bad_line != 0) {
    // Rewriting would drop every student after the damaged record.
    say_bad_record(c, file, "为了不丢失它后面的学生，不能修改成绩！\n");
    return;
  }
  if (!s.empty() && s.back().name.empty()) {
    // A last record cut short after its number has no name to write back; the
    // rewritten line would read back with its score taken for the name.
    c.say("文件a.txt的最后一条记录没有姓名，为了不丢失它，不能修改成绩！\n");
    return;
  }
  if (file.cut_short) {
    // A last record cut short after its name would be written back with a
    // score of 0, a failing mark nobody gave.
    c.say("文件a.txt的最后一条记录没有成绩，为了不把它保存成0分，不能修改成绩！\n");
    return;
  }
  // Where the change could not be saved, nothing is asked in vain.
  if (const saved ready = may_change(); ready != saved::ok) {
    c.say(ready == saved::held ? kHeldChange : kCannotOpen);
    return;
  }
  const search who = find_student(c, "输入1表示用学号修改，输入2表示用姓名修改！请选择：\n",
                                  "请输入修改成绩人的学号：", "请输入修改成绩人的姓名：");
  if (!who.asked) {
    return;
  }
  if (!who.found) {
    c.say("没有找到该生的信息！\n");
    return;
  }
  c.say("请输入修改的成绩：\n");
  const std::optional<float> score = read_score(c.in, c.enc);
  if (!score) {
    c.say("成绩必须是一个数，没有修改！\n");
    return;
  }
  // The change is made to the file as it is now, which another copy may have
  // changed while the questions were answered; the student as loaded is kept
  // to be found there again.
  const std::string name(s[*who.found].name);
  const student was{s[*who.found].num, name, s[*who.found].score};
  saved result = saved::failed;
  try {
    result = save_score(*who.found, was, *score, c.enc);
  } catch (const std::bad_alloc&) {
    // The new file, if begun, is removed again; the file stays as it was.
    free_table();
    c.say(kNoMemoryChange);
    return;
  }
  switch (result) {
    case saved::ok:
      c.say("修改成功\n");
      break;
    case saved::not_opened:
      c.say(kCannotOpen);
      break;
    case saved::failed:
      c.say("写入文件失败，修改没有保存，文件保持原样！\n");
      break;
    case saved::damaged:
      c.say("写入文件失败，修改没有保存，文件a.txt可能已损坏，请检查它！\n");
      break;
    case saved::busy:
      c.say("另一个程序正在写文件a.txt，修改没有保存，请稍后再试！\n");
      break;
    case saved::held:
      c.say("文件a.txt正被另一个程序打开（例如Excel），修改没有保存，请关闭它后再试！\n");
      break;
    case saved::changed:
    case saved::cut_short:   // an append's
    case saved::unreadable:  // an append's
    case saved::unstorable:  // a change stores no typed name
    case saved::utf16:       // a change's second load finds no student there
      c.say("文件a.txt已被另一个程序改动，修改没有保存，请重新修改！\n");
      break;
  }
}

void lookat(console& c) {
  const shown_at_end shown(c);
  c.clear();
  if (!load_to_read(c)) {
    return;
  }
  const search who = find_student(c, "输入1表示用学号查询，输入2表示用姓名查询！请选择：\n",
                                  "请输入查询的学号：", "请输入查询的姓名：");
  if (!who.asked) {
    return;
  }
  if (!who.found) {
    c.say("对不起，找不到该生！\n");
    return;
  }
  found_line(c.out, s[*who.found]);
}

void section(console& c) {
  const shown_at_end shown(c);
  c.clear();
  if (!load_to_read(c)) {
    return;
  }
  struct band {
    const char* heading;
    bool (*holds)(float score);
  };
  static constexpr band kBands[] = {
      {"\t\t\t  90分以上学生的信息!\n", [](float v) { return v >= 90; }},
      {"\t\t\t  80到89分学生的信息!\n", [](float v) { return v < 90 && v >= 80; }},
      {"\t\t\t  60到79分学生的信息!\n", [](float v) { return v >= 60 && v < 80; }},
      {"\t\t\t  60分以下学生的信息!\n", [](float v) { return v < 60; }},
  };
  for (const band& b : kBands) {
    c.say(b.heading);
    for (const student& st : s) {
      if (b.holds(st.score)) {
        band_line(c.out, st);
      }
    }
    c.say("\n\n");
  }
}

void rank(console& c) {
  const shown_at_end shown(c);
  c.clear();
  if (!load_to_read(c)) {
    return;
  }
  // The order. The students are printed through it rather than moved into
  // it: moving a large table one cycle at a time costs more than all else.
  const std::vector<std::uint32_t> ranked = rank_order(s.students());

  // The lines, with the statistics counted in the same walk, in ranked order.
  ranking_lines lines(c.out);
  tally counted;
  std::size_t place = 1;
  for (ranked_blocks block(s, ranked); block.next();) {
    for (std::size_t k = 0; k < block.size(); ++k) {
      const student& st = block[k];
      counted.add(st.score);
      lines.line(place++, st);
    }
  }

  // The statistics.
  if (s.empty()) {
    c.say("\t\t\t没有学生的成绩，无法统计！\n");
    return;
  }
  const double count = static_cast<double>(s.size());
  statistics_lines(c.out, s[ranked.front()].score, s[ranked.back()].score, counted.passes / count,
                   counted.sum / count);
}

}  // namespace zado
