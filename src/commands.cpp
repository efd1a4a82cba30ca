#include "commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "answers.h"
#include "numbers.h"

namespace {

constexpr const char* kCannotOpen = "Cannot open the file!\n";

// Lines written into a buffer and handed to the console in pieces of about
// 64 KiB, so that long listings are produced in pieces rather than held whole.
class lines_out {
 public:
  explicit lines_out(std::ostream& out) : out_(out), buffer_(kPiece + kSlack) {}
  lines_out(const lines_out&) = delete;
  lines_out& operator=(const lines_out&) = delete;
  ~lines_out() { flush(); }

  // Where the next `size` bytes go; `done` tells where they ended.
  char* room(std::size_t size) {
    if (buffer_.size() - used_ < size) {
      flush();
      if (buffer_.size() < size) {
        buffer_.resize(size);  // a line with a name longer than a piece
      }
    }
    return buffer_.data() + used_;
  }
  // The bytes up to `end` are written; hands them over once a piece is full.
  void done(const char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.data());
    if (used_ >= kPiece) {
      flush();
    }
  }
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  static constexpr std::size_t kSlack = 1 << 12;  // room for a line of usual names past a piece

  std::ostream& out_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// Copies `text` to `at`, returning the end of the copy.
char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Room enough for a line of two numbers, `name` and a few bytes more.
std::size_t line_room(std::string_view name) {
  return 2 * kFixedRoom + name.size() + 64;
}

// The line of `st` as lookups and bands show it: "%.0lf %s %.1f\n".
char* put_plain_line(char* at, const student& st) {
  at = put_fixed(at, st.num, 0);
  *at++ = ' ';
  at = put(at, st.name);
  *at++ = ' ';
  at = put_fixed(at, st.score, 1);
  *at++ = '\n';
  return at;
}

std::string bad_record(std::size_t line) {
  return "文件a.txt第" + std::to_string(line) + "行的记录无法读取，";
}

// Loads the grade file for a command that only reads it. Tells the user when
// the file cannot be opened (false) or was read only up to a damaged record.
bool load_to_read(console& c) {
  const loaded file = load();
  if (!file.opened) {
    c.say(kCannotOpen);
    return false;
  }
  if (file.bad_line != 0) {
    c.say(bad_record(file.bad_line) + "这里只有它前面的学生！\n");
  }
  return true;
}

// Asks `prompt` until a readable answer comes, telling `again` after each
// unreadable one.
template <typename T>
T ask(console& c, const char* prompt, const char* again, std::optional<T> (*read)(std::istream&)) {
  for (;;) {
    c.say(prompt);
    if (std::optional<T> answer = read(c.in)) {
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
  c.say(choice);
  const std::optional<double> way = read_real(c.in);
  search result;
  if (way == 1.0) {
    c.say(by_number);
    result.asked = true;
    if (const std::optional<double> key = read_real(c.in)) {
      result.found = findnum(*key);
    }
  } else if (way == 2.0) {
    c.say(by_name);
    result.asked = true;
    result.found = findname(read_token(c.in));
  }
  return result;
}

}  // namespace

void input(console& c) {
  c.clear();
  // The entry only appends, but a last record cut short must be known first.
  if (const loaded file = load(); file.whole() && file.cut_short) {
    // The next number typed would be read back as the missing name or score.
    c.say("文件a.txt的最后一条记录不完整，为了不弄乱它，不能添加学生！\n");
    return;
  }
  appender file;
  if (!file.open()) {
    c.say(kCannotOpen);
    return;
  }
  c.say("请以0作为输入学生学号信息的结束！\n");
  for (;;) {
    student st;
    std::string name;  // the bytes of st.name
    st.num = ask(c, "输入学生的学号：", "学号必须是一个数，请重新输入！\n", read_real);
    for (;;) {
      c.say("输入学生的姓名：");
      if (std::optional<std::string> typed = read_name(c.in, c.enc)) {
        name = std::move(*typed);
        st.name = name;
        break;
      }
      // Control bytes or broken characters would garble the screen and the file.
      c.say("姓名含有无法显示的字符，请重新输入！\n");
    }
    st.score = ask(c, "输入学生的C语言成绩：", "成绩必须是一个数，请重新输入！\n", read_score);
    if (st.num == 0) {
      return;
    }
    if (!file.append(st)) {
      c.say("写入文件失败，这名学生没有保存！\n");
      return;
    }
  }
}

void output(console& c) {
  if (!load_to_read(c)) {
    return;
  }
  c.say("\t\t\t全部的学生信息：\n");
  lines_out text(c.out);
  for (const student& st : s) {
    char* at = text.room(line_room(st.name));
    at = put(at, "\t\t\t");
    at = put_fixed(at, st.num, 0);
    *at++ = '\t';
    at = put(at, st.name);
    *at++ = '\t';
    at = put_fixed(at, st.score, 1);
    *at++ = '\n';
    text.done(at);
  }
}

void modify(console& c) {
  c.clear();
  const loaded file = load();
  if (!file.opened) {
    c.say(kCannotOpen);
    return;
  }
  if (file.bad_line != 0) {
    // Rewriting would drop every student after the damaged record.
    c.say(bad_record(file.bad_line) + "为了不丢失它后面的学生，不能修改成绩！\n");
    return;
  }
  if (!s.empty() && s.back().name.empty()) {
    // A last record cut short after its number has no name to write back; the
    // rewritten line would read back with its score taken for the name.
    c.say("文件a.txt的最后一条记录没有姓名，为了不丢失它，不能修改成绩！\n");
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
  const std::optional<float> score = read_score(c.in);
  if (!score) {
    c.say("成绩必须是一个数，没有修改！\n");
    return;
  }
  s[*who.found].score = *score;
  switch (save()) {
    case saved::ok:
      c.say("修改成功\n");
      break;
    case saved::not_opened:
      c.say(kCannotOpen);
      break;
    case saved::failed:
      c.say("写入文件失败，修改没有保存，文件保持原样！\n");
      break;
  }
}

void lookat(console& c) {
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
  const student& st = s[*who.found];
  lines_out text(c.out);
  text.done(put_plain_line(text.room(line_room(st.name)), st));
}

void section(console& c) {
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
  lines_out text(c.out);
  for (const band& b : kBands) {
    text.flush();
    c.say(b.heading);
    for (const student& st : s) {
      if (b.holds(st.score)) {
        char* at = put(text.room(line_room(st.name)), "\t\t\t");
        text.done(put_plain_line(at, st));
      }
    }
    text.done(put(text.room(2), "\n\n"));
  }
}

void rank(console& c) {
  c.clear();
  if (!load_to_read(c)) {
    return;
  }
  // The students are printed through their ranked order rather than moved
  // into it: moving a large table one cycle at a time costs more than all else.
  const std::vector<std::uint32_t> ranked = rank_order(s);
  // Reading a large table out of order waits on memory for each student; a
  // loop that only gathers a block of them lets those waits overlap, and the
  // lines are then written from the block.
  // Names of up to kNameSlack bytes are copied into the block with the rest,
  // so that they too are read in the gathering loop.
  struct placed {
    double num;
    float score;
    std::string_view name;
    char bytes[kNameSlack];
  };
  constexpr std::size_t kBlock = 512;
  placed block[kBlock];
  // Passes and the sum are taken in the same walk as the lines, in ranked order.
  double passes = 0;
  double sum = 0;
  const std::string place = c.text("\t\t\t第");
  const std::string mark = c.text("名:");
  lines_out text(c.out);
  for (std::size_t first = 0; first < ranked.size(); first += kBlock) {
    const std::size_t count = std::min(kBlock, ranked.size() - first);
    for (std::size_t k = 0; k < count; ++k) {
      const student& st = s[ranked[first + k]];
      placed& to = block[k];
      to.num = st.num;
      to.score = st.score;
      to.name = st.name;
      if (st.name.size() <= kNameSlack) {
        std::memcpy(to.bytes, st.name.data(), kNameSlack);
        to.name = std::string_view(to.bytes, st.name.size());
      }
    }
    for (std::size_t k = 0; k < count; ++k) {
      const placed& st = block[k];
      if (st.score >= 60) {
        passes += 1;
      }
      sum += static_cast<double>(st.score);
      const std::string_view name = st.name;
      char* at = text.room(line_room(name) + place.size() + mark.size());
      at = put(at, place);
      at = put_whole(at, first + k + 1);
      at = put(at, mark);
      at = put_fixed(at, st.num, 0);
      *at++ = ' ';
      *at++ = ' ';
      at = put(at, name);
      for (std::size_t fill = name.size(); fill < 4; ++fill) {
        *at++ = ' ';
      }
      *at++ = ' ';
      at = put_fixed(at, st.score, 1);
      *at++ = '\n';
      text.done(at);
    }
  }
  text.flush();
  if (s.empty()) {
    c.say("\t\t\t没有学生的成绩，无法统计！\n");
    return;
  }
  const double count = static_cast<double>(s.size());
  c.say("\t\t\t最高分:" + fixed(s[ranked.front()].score, 1) + "\n");
  c.say("\t\t\t最低分:" + fixed(s[ranked.back()].score, 1) + "\n");
  c.say("\t\t\t及格率:" + fixed(passes / count, 2) + "\n");
  c.say("\t\t\t平均分:" + fixed(sum / count, 2) + "\n");
}
