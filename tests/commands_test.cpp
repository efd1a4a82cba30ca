#include "commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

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
    names.push_back(st.name);
  }
  return names;
}

std::vector<student> table_of(const std::vector<float>& scores) {
  std::vector<student> table;
  for (std::size_t k = 0; k < scores.size(); ++k) {
    table.push_back({static_cast<double>(k), "s" + std::to_string(k), scores[k]});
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

}  // namespace
