// The lines the commands print about students, each written as its printf
// format would print it: the list of all students, the student a lookup
// finds, the score bands, the ranking and the statistics after it. The
// Chinese texts inside a line are the program's own, converted by the writer;
// the names pass through the writer's put_name.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "book/student_table.h"
#include "dialogue/converting_writer.h"
#include "dialogue/display_width.h"
#include "text/characters.h"
#include "text/numbers.h"

namespace zado {

// The line of `st` in the list of all students: "\t\t\t%.0lf\t%s\t%.1f\n".
inline void list_line(converting_writer& out, const student& st);

// The line of the student a lookup found: "%.0lf %s %.1f\n".
inline void found_line(converting_writer& out, const student& st);

// The line of `st` in a score band: "\t\t\t%.0lf %s %.1f\n".
inline void band_line(converting_writer& out, const student& st);

// The lines of the ranking, their texts converted once for the console.
class ranking_lines {
 public:
  explicit ranking_lines(converting_writer& out);

  // The line of `st` at `place` (1 the first):
  // "\t\t\t第%d名:%.0lf  %-4s %.1f\n".
  inline void line(std::size_t place, const student& st);

 private:
  converting_writer& out_;
  const std::string place_;  // "\t\t\t第"
  const std::string mark_;   // "名:"
};

// The four lines of the statistics after the ranking:
// "\t\t\t最高分:%.1lf\n" with `highest`, "\t\t\t最低分:%.1lf\n" with `lowest`,
// "\t\t\t及格率:%.2lf\n" with `pass_rate`, "\t\t\t平均分:%.2lf\n" with `average`.
void statistics_lines(converting_writer& out, float highest, float lowest, double pass_rate,
                      double average);

// The lines of students are written here, inline, so that the commands'
// loops over a large table make no call for each line but those that write
// the numbers.

namespace printing {

// Copies `bytes` to `at`, returning the end of the copy.
inline char* put(char* at, std::string_view bytes) {
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

// Room enough for a line of two numbers, the name of `st` as `out` writes
// it, `texts` bytes of converted texts, and a place and separators.
inline std::size_t line_room(const converting_writer& out, const student& st,
                             std::size_t texts = 0) {
  return 2 * kFixedRoom + out.name_room(st.name) + texts + 64;
}

// The columns the ranking fills its names to on the screen ("%-4s" of the
// file's bytes, counted instead in columns: a wide East Asian character two,
// any other character one), so that the ranking lines up at every console.
inline constexpr std::size_t kRankedNameWidth = 4;

// Writes `name` at `at`, as the console shows it, and fills it with spaces
// to the ranking's width in columns; returns the end.
inline char* put_filled_name(const converting_writer& out, char* at, std::string_view name) {
  char* const start = at;
  at = out.put_name(at, name);
  const std::string_view shown(start, static_cast<std::size_t>(at - start));
  for (std::size_t filled = name_width_up_to(shown, out.console(), kRankedNameWidth);
       filled < kRankedNameWidth; ++filled) {
    *at++ = ' ';
  }
  return at;
}

// "%.0lf %s %.1f\n" at `at`; returns the end.
inline char* put_spaced_fields(const converting_writer& out, char* at, const student& st) {
  at = put_fixed(at, st.num, 0);
  *at++ = ' ';
  at = out.put_name(at, st.name);
  *at++ = ' ';
  at = put_fixed(at, st.score, 1);
  *at++ = '\n';
  return at;
}

}  // namespace printing

inline void list_line(converting_writer& out, const student& st) {
  char* at = out.room(printing::line_room(out, st));
  at = printing::put(at, "\t\t\t");
  at = put_fixed(at, st.num, 0);
  *at++ = '\t';
  at = out.put_name(at, st.name);
  *at++ = '\t';
  at = put_fixed(at, st.score, 1);
  *at++ = '\n';
  out.done(at);
}

inline void found_line(converting_writer& out, const student& st) {
  out.done(printing::put_spaced_fields(out, out.room(printing::line_room(out, st)), st));
}

inline void band_line(converting_writer& out, const student& st) {
  char* at = printing::put(out.room(printing::line_room(out, st)), "\t\t\t");
  out.done(printing::put_spaced_fields(out, at, st));
}

inline void ranking_lines::line(std::size_t place, const student& st) {
  const std::size_t texts = place_.size() + mark_.size() + printing::kRankedNameWidth;
  char* at = out_.room(printing::line_room(out_, st, texts));
  at = printing::put(at, place_);
  at = put_whole(at, place);
  at = printing::put(at, mark_);
  at = put_fixed(at, st.num, 0);
  at = printing::put(at, "  ");
  at = printing::put_filled_name(out_, at, st.name);
  *at++ = ' ';
  at = put_fixed(at, st.score, 1);
  *at++ = '\n';
  out_.done(at);
}

}  // namespace zado
