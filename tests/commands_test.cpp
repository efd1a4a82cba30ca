#include "dialogue/commands.h"

#include "harness.h"
#include "many_students.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zado {

namespace {

// The grade book's exchange sort, carried out literally on a copy of
// `table`: for each place g, each later student j of a strictly higher
// score swaps with the one at g.
std::vector<student> exchange_sorted(std::vector<student> table) {
  student* const t = table.data();  // not table[], which is slow in a debug build
  const std::size_t count = table.size();
  for (std::size_t g = 0; g < count; ++g) {
    for (std::size_t j = g + 1; j < count; ++j) {
      if (t[j].score > t[g].score) {
        std::swap(t[g], t[j]);
      }
    }
  }
  return table;
}

// What the ranking prints for `table`, from printf's formats over the
// students in the exchange sort's order.
std::string ranking_lines(const std::vector<student>& table) {
  const std::vector<student> ranked = exchange_sorted(table);
  std::string ranking;
  double passes = 0;
  double sum = 0;
  for (std::size_t g = 0; g < ranked.size(); ++g) {
    const student& st = ranked[g];
    passes += st.score >= 60 ? 1 : 0;
    sum += static_cast<double>(st.score);
    ranking += "\t\t\t第" + std::to_string(g + 1) +
               printf_line("名:%.0lf  %-4s %.1f\n", st.num, st.name, double{st.score});
  }
  const double count = static_cast<double>(ranked.size());
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "\t\t\t最高分:%.1lf\n\t\t\t最低分:%.1lf\n\t\t\t及格率:%.2lf\n\t\t\t平均分:%.2lf\n",
                double{ranked.front().score}, double{ranked.back().score}, passes / count,
                sum / count);
  return ranking + summary;
}

// What listing, bands, lookup and ranking print for a file of many students,
// against the same lines from printf's formats: the headings and lines in
// their order, the ranking's students gathered in blocks (short names that
// get fill and are copied with the rest, a name longer than a piece) and the
// statistics after them.
class commands_print : public testing::Test {
 protected:
  void SetUp() override {
    make_many_students(table_, names_);
    std::string text;
    for (const student& st : table_) {
      text += printf_line("%.0lf  %s  %.1f\n", st.num, st.name, double{st.score});
    }
    std::ofstream("a.txt", std::ios::binary) << text;
  }
  static std::string run(void (*command)(console&), const std::string& typed = "") {
    std::istringstream in(typed);
    std::ostringstream out;
    console c{in, out};
    command(c);
    return out.str();
  }

  std::vector<student> table_;     // as written to a.txt
  std::deque<std::string> names_;  // the bytes of the names in table_

 private:
  harness::current_scratch_dir here_{"commands"};
};

TEST_F(commands_print, as_printf_would_on_a_large_file) {
  std::string listing = "\t\t\t全部的学生信息：\n";
  for (const student& st : table_) {
    listing += printf_line("\t\t\t%.0lf\t%s\t%.1f\n", st.num, st.name, double{st.score});
  }
  EXPECT_TRUE(run(output) == listing) << "listing";

  std::string bands;
  const char* const headings[] = {"\t\t\t  90分以上学生的信息!\n", "\t\t\t  80到89分学生的信息!\n",
                                  "\t\t\t  60到79分学生的信息!\n", "\t\t\t  60分以下学生的信息!\n"};
  const float bounds[] = {1e30f, 90, 80, 60, -1e30f};
  for (int b = 0; b < 4; ++b) {
    bands += headings[b];
    for (const student& st : table_) {
      if (st.score < bounds[b] && st.score >= bounds[b + 1]) {
        bands += printf_line("\t\t\t%.0lf %s %.1f\n", st.num, st.name, double{st.score});
      }
    }
    bands += "\n\n";
  }
  EXPECT_TRUE(run(section) == bands) << "bands";

  EXPECT_EQ(run(lookat, "1 1e20"),
            "输入1表示用学号查询，输入2表示用姓名查询！请选择：\n请输入查询的学号：" +
                printf_line("%.0lf %s %.1f\n", 1e20, table_[17].name, double{table_[17].score}));

  EXPECT_TRUE(run(rank) == ranking_lines(table_)) << "ranking";
}

// The ranking of a class where most students share a few scores: the
// order that the exchange sort leaves equal scores in shows in full.
TEST_F(commands_print, ranks_many_equal_scores_as_the_exchange_sort_leaves_them) {
  const float kScores[] = {60, 75.5f, 90, 60, 100, 59.9f, 0, 75.5f, -0.0f, 90};
  std::mt19937 gen(11);
  std::vector<student> table;
  std::string text;
  for (std::size_t k = 0; k < 3000; ++k) {
    const student st{static_cast<double>(k + 1), table_[k].name, kScores[gen() % 10]};
    table.push_back(st);
    text += printf_line("%.0lf  %s  %.1f\n", st.num, st.name, double{st.score});
  }
  std::ofstream("a.txt", std::ios::binary) << text;
  EXPECT_TRUE(run(rank) == ranking_lines(table));
}

}  // namespace

}  // namespace zado
