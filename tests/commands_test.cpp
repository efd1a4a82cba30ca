#include "commands.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

// The grade book's ranking, written out literally: the reference that any
// faster ranking must match student for student.
void exchange_sort(std::vector<student>& table) {
  const std::size_t count = table.size();
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (table[j].score > table[i].score) {
        const student t = table[i];
        table[i] = table[j];
        table[j] = t;
      }
    }
  }
}

std::vector<std::string> names_of(const std::vector<student>& table) {
  std::vector<std::string> names;
  for (const student& st : table) {
    names.emplace_back(st.name);
  }
  return names;
}

// The name "s<k>", kept for the whole test run.
std::string_view name_of(std::size_t k) {
  static std::deque<std::string> names;
  while (names.size() <= k) {
    names.push_back("s" + std::to_string(names.size()));
  }
  return names[k];
}

std::vector<student> table_of(const std::vector<float>& scores) {
  std::vector<student> table;
  for (std::size_t k = 0; k < scores.size(); ++k) {
    table.push_back({static_cast<double>(k), name_of(k), scores[k]});
  }
  return table;
}

TEST(rank_sort, moves_equal_scores_as_the_exchange_sort_does) {
  const struct {
    std::vector<float> scores;
    std::vector<std::string> order;
  } cases[] = {
      {{}, {}},
      {{50}, {"s0"}},
      {{60, 80, 80, 90}, {"s3", "s2", "s1", "s0"}},
      {{70, 80, 80}, {"s1", "s2", "s0"}},
      {{-5, 101, 50, 0}, {"s1", "s2", "s3", "s0"}},
  };
  for (const auto& c : cases) {
    std::vector<student> table = table_of(c.scores);
    rank_sort(table);
    EXPECT_EQ(names_of(table), c.order) << testing::PrintToString(c.scores);
  }
}

// Tables of many shapes: few or many distinct scores, runs up and down,
// everything equal, one high score among many equal ones.
std::vector<float> generated_scores(std::mt19937& gen, int shape, std::size_t n) {
  std::vector<float> scores(n);
  const int distinct = 1 + static_cast<int>(gen() % (shape == 0 ? 3 : 40));
  for (std::size_t k = 0; k < n; ++k) {
    const auto pick = static_cast<float>(gen() % static_cast<unsigned>(distinct));
    switch (shape) {
      case 0:
      case 1:
        scores[k] = pick;
        break;
      case 2:
        scores[k] = static_cast<float>(k % 7);
        break;
      case 3:
        scores[k] = static_cast<float>((n - k) % 5);
        break;
      case 4:
        scores[k] = 60;
        break;
      default:
        scores[k] = gen() % 10 == 0 ? 90.0f + pick : 50.0f;
        break;
    }
  }
  return scores;
}

TEST(rank_sort, matches_the_exchange_sort_on_generated_tables) {
  std::mt19937 gen(20261222);
  for (int round = 0; round < 600; ++round) {
    const int shape = round % 6;
    const std::size_t n = gen() % 300;
    std::vector<student> expected = table_of(generated_scores(gen, shape, n));
    std::vector<student> ranked = expected;
    exchange_sort(expected);
    rank_sort(ranked);
    ASSERT_EQ(names_of(ranked), names_of(expected)) << "round " << round << ", shape " << shape;
  }
}

// Tables of the shapes that matter to the order of equal scores, up to a few
// thousand students: all equal, all distinct, few distinct, runs up and down,
// a small group of equal scores behind many higher ones (long turns of the
// queue between joins), 0 and -0 (equal, though their bits differ), and random.
std::vector<float> shaped_scores(std::mt19937& gen, int shape, std::size_t n) {
  std::vector<float> scores(n);
  const auto below = [&gen](unsigned bound) { return static_cast<float>(gen() % bound); };
  const unsigned run = 2 + static_cast<unsigned>(gen() % 60);
  for (std::size_t k = 0; k < n; ++k) {
    const auto position = static_cast<unsigned>(k);
    switch (shape) {
      case 0:  // all equal
        scores[k] = 75.5f;
        break;
      case 1:  // all distinct
        scores[k] = static_cast<float>(k) / 10;
        break;
      case 2:  // few distinct
        scores[k] = 60 + 10 * below(1 + static_cast<unsigned>(gen() % 3));
        break;
      case 3:  // ascending runs
        scores[k] = static_cast<float>(position % run);
        break;
      case 4:  // descending runs
        scores[k] = static_cast<float>(run - position % run);
        break;
      case 5:  // a few low ones at the start and spread out among higher ones
        scores[k] = k < run % 7 || gen() % run == 0 ? 40 : 50 + below(run);
        break;
      case 6:  // zeros of both signs among negatives and positives
        scores[k] = gen() % 2 == 0 ? (gen() % 2 == 0 ? 0.0f : -0.0f) : below(5) - 2;
        break;
      default:  // random scores with one decimal
        scores[k] = below(1001) / 10;
        break;
    }
  }
  if (shape == 1) {
    std::shuffle(scores.begin(), scores.end(), gen);
  }
  return scores;
}

TEST(rank_sort, matches_the_exchange_sort_on_tables_of_every_shape_and_size) {
  std::mt19937 gen(61222);
  constexpr int kShapes = 8;
  for (int round = 0; round < 50 * kShapes; ++round) {
    const int shape = round % kShapes;
    // Mostly small tables, where the shapes are varied most, and some large.
    const std::size_t n = round < 46 * kShapes ? gen() % 64 : 1000 + gen() % 3000;
    std::vector<student> expected = table_of(shaped_scores(gen, shape, n));
    std::vector<student> ranked = expected;
    exchange_sort(expected);
    rank_sort(ranked);
    ASSERT_EQ(names_of(ranked), names_of(expected)) << "round " << round << ", shape " << shape;
  }
}

// The lines of listing, bands, lookup and ranking, written straight into a
// buffer handed over in pieces, against the same lines from printf's formats,
// on a table whose lines cross the pieces' borders: short names that get
// fill, a name longer than a piece, numbers beyond the fast ways of writing.
class printed_test : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 gen(7);
    std::string text;
    for (int k = 0; k < 6000; ++k) {
      student st;
      st.num = k == 17 ? 1e20 : k == 18 ? 12.6 : k == 19 ? -3 : 2023010001.0 + k;
      st.name = names_.emplace_back(
          k == 2500 ? std::string(70000, 'n')
                    : std::string(1 + gen() % 7, static_cast<char>('a' + k % 26)));
      st.score = static_cast<float>(static_cast<int>(gen() % 1200) - 100) / 10;
      table_.push_back(st);
      text += format("%.0lf  %s  %.1f\n", st.num, std::string(st.name).c_str(),
                     static_cast<double>(st.score));
    }
    std::ofstream("a.txt", std::ios::binary) << text;
  }
  static std::string format(const char* pattern, double num, const char* name, double score) {
    std::vector<char> line(std::strlen(name) + 512);
    const int size = std::snprintf(line.data(), line.size(), pattern, num, name, score);
    return std::string(line.data(), static_cast<std::size_t>(size));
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

TEST_F(printed_test, lines_match_printf_formats) {
  std::string listing = "\t\t\t全部的学生信息：\n";
  for (const student& st : table_) {
    listing +=
        format("\t\t\t%.0lf\t%s\t%.1f\n", st.num, std::string(st.name).c_str(), double{st.score});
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
        bands +=
            format("\t\t\t%.0lf %s %.1f\n", st.num, std::string(st.name).c_str(), double{st.score});
      }
    }
    bands += "\n\n";
  }
  EXPECT_TRUE(run(section) == bands) << "bands";

  EXPECT_EQ(run(lookat, "1 1e20"),
            "输入1表示用学号查询，输入2表示用姓名查询！请选择：\n请输入查询的学号：" +
                format("%.0lf %s %.1f\n", 1e20, std::string(table_[17].name).c_str(),
                       double{table_[17].score}));

  std::vector<student> ranked = table_;
  exchange_sort(ranked);
  std::string ranking;
  double passes = 0;
  double sum = 0;
  for (std::size_t g = 0; g < ranked.size(); ++g) {
    const student& st = ranked[g];
    passes += st.score >= 60 ? 1 : 0;
    sum += static_cast<double>(st.score);
    ranking +=
        "\t\t\t第" + std::to_string(g + 1) +
        format("名:%.0lf  %-4s %.1f\n", st.num, std::string(st.name).c_str(), double{st.score});
  }
  const double count = static_cast<double>(ranked.size());
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "\t\t\t最高分:%.1lf\n\t\t\t最低分:%.1lf\n\t\t\t及格率:%.2lf\n\t\t\t平均分:%.2lf\n",
                double{ranked.front().score}, double{ranked.back().score}, passes / count,
                sum / count);
  ranking += summary;
  EXPECT_TRUE(run(rank) == ranking) << "ranking";
}

}  // namespace
