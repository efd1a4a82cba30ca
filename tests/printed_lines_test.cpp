#include "dialogue/printed_lines.h"
#include "platform/conversion.h"

#include "many_students.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace zado {

namespace {

// The lines of many students, written through one writer and so handed over
// in pieces, against the same lines from printf's formats, on a table whose
// lines cross the pieces' borders: short names that get fill, a name longer
// than a piece, numbers beyond the fast ways of writing them.
class printed_test : public testing::Test {
 protected:
  void SetUp() override { make_many_students(table_, names_); }
  // What `print` writes through a writer onto a string.
  template <typename Print>
  static std::string printed(Print print) {
    std::ostringstream out;
    {
      converting_writer w(out, encoding::utf8);
      print(w);
    }
    return out.str();
  }

  std::vector<student> table_;
  std::deque<std::string> names_;  // the bytes of the names in table_
};

TEST_F(printed_test, lines_match_printf_formats) {
  const struct {
    const char* what;
    void (*line)(converting_writer&, const student&);
    const char* format;
  } cases[] = {
      {"list", list_line, "\t\t\t%.0lf\t%s\t%.1f\n"},
      {"lookup", found_line, "%.0lf %s %.1f\n"},
      {"bands", band_line, "\t\t\t%.0lf %s %.1f\n"},
  };
  for (const auto& c : cases) {
    std::string expected;
    for (const student& st : table_) {
      expected += printf_line(c.format, st.num, st.name, double{st.score});
    }
    const std::string lines = printed([&](converting_writer& w) {
      for (const student& st : table_) {
        c.line(w, st);
      }
    });
    EXPECT_TRUE(lines == expected) << c.what;
  }

  std::string expected;
  for (std::size_t k = 0; k < table_.size(); ++k) {
    const student& st = table_[k];
    expected += "\t\t\t第" + std::to_string(k + 1) +
                printf_line("名:%.0lf  %-4s %.1f\n", st.num, st.name, double{st.score});
  }
  const std::string ranked = printed([&](converting_writer& w) {
    ranking_lines lines(w);
    for (std::size_t k = 0; k < table_.size(); ++k) {
      lines.line(k + 1, table_[k]);
    }
  });
  EXPECT_TRUE(ranked == expected) << "ranking";
}

TEST(statistics_lines, match_printf_formats) {
  const struct {
    float highest, lowest;
    double pass_rate, average;
  } cases[] = {
      {100, 0, 1, 50.25},
      {87.5f, -3.25f, 0.125, 61.005},
      {1e30f, -1e30f, 2.0 / 3, -1e300},
  };
  for (const auto& c : cases) {
    char lines[1024];
    std::snprintf(
        lines, sizeof lines,
        "\t\t\t最高分:%.1lf\n\t\t\t最低分:%.1lf\n\t\t\t及格率:%.2lf\n\t\t\t平均分:%.2lf\n",
        double{c.highest}, double{c.lowest}, c.pass_rate, c.average);
    std::ostringstream out;
    {
      converting_writer w(out, encoding::utf8);
      statistics_lines(w, c.highest, c.lowest, c.pass_rate, c.average);
    }
    EXPECT_EQ(out.str(), lines);
  }
}

// At a GBK console the texts inside the lines are converted, and the names
// are not: they are shown as the bytes typed.
TEST(ranking_lines, convert_their_texts_but_not_the_names) {
  const std::string name = "张三";  // UTF-8 bytes, as typed at a UTF-8 console
  std::ostringstream out;
  {
    converting_writer w(out, encoding::gbk);
    ranking_lines(w).line(12, {2023, name, 87.5f});
    statistics_lines(w, 87.5f, 87.5f, 1, 87.5);
  }
  EXPECT_EQ(out.str(), convert("\t\t\t第12名:2023  ", encoding::gbk) + name + " 87.5\n" +
                           convert("\t\t\t最高分:87.5\n\t\t\t最低分:87.5\n"
                                   "\t\t\t及格率:1.00\n\t\t\t平均分:87.50\n",
                                   encoding::gbk));
}

}  // namespace

}  // namespace zado
