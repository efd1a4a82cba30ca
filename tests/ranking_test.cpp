#include "book/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zado {

namespace {

// The grade book's exchange sort, written out literally on the students'
// positions and scores: the order that rank_order must find.
std::vector<std::uint32_t> exchange_sorted(const std::vector<float>& scores) {
  struct slot {
    std::uint32_t position;
    float score;
  };
  std::vector<slot> table;
  for (std::size_t k = 0; k < scores.size(); ++k) {
    table.push_back({static_cast<std::uint32_t>(k), scores[k]});
  }
  slot* const t = table.data();  // not table[], which is slow in a debug build
  const std::size_t count = table.size();
  for (std::size_t g = 0; g < count; ++g) {
    for (std::size_t j = g + 1; j < count; ++j) {
      if (t[j].score > t[g].score) {
        std::swap(t[g], t[j]);
      }
    }
  }
  std::vector<std::uint32_t> order;
  for (const slot& st : table) {
    order.push_back(st.position);
  }
  return order;
}

std::vector<student> table_of(const std::vector<float>& scores) {
  std::vector<student> table;
  for (std::size_t k = 0; k < scores.size(); ++k) {
    table.push_back({static_cast<double>(k), "s", scores[k]});
  }
  return table;
}

TEST(rank_order, moves_equal_scores_as_the_exchange_sort_does) {
  const struct {
    std::vector<float> scores;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {{60, 80, 80, 90}, {3, 2, 1, 0}},  // the second 80 ahead of the first
      {{70, 80, 80}, {1, 2, 0}},         // the two 80 in file order
      {{-5, 101, 50, 0}, {1, 2, 3, 0}},
      {{59.9f, 60}, {1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exchange_sorted(c.scores), c.order) << testing::PrintToString(c.scores);
    EXPECT_EQ(rank_order(table_of(c.scores)), c.order) << testing::PrintToString(c.scores);
  }
}

// A shape of table: how its scores are made for `n` students, and the
// sizes it is tried at, each with several seeds.
struct shape {
  const char* name;
  std::vector<float> (*scores)(std::mt19937& gen, std::size_t n);
  std::vector<std::size_t> sizes;
};

// A shape is shown by its name when a test fails.
void PrintTo(const shape& sh, std::ostream* os) {
  *os << sh.name;
}

// A score below `bound`, whole.
float below(std::mt19937& gen, unsigned bound) {
  return static_cast<float>(gen() % bound);
}

template <typename Score>
std::vector<float> each(std::size_t n, Score score) {
  std::vector<float> scores(n);
  for (std::size_t k = 0; k < n; ++k) {
    scores[k] = score(k);
  }
  return scores;
}

const std::vector<std::size_t> kAll = {2, 3, 4, 5, 7, 10, 31, 64, 300, 1000, 2000};

const shape kShapes[] = {
    {"empty", [](std::mt19937&, std::size_t) { return std::vector<float>{}; }, {0}},
    {"one_student",
     [](std::mt19937& gen, std::size_t) { return std::vector<float>{below(gen, 101)}; },
     {1}},
    {"all_equal", [](std::mt19937&, std::size_t n) { return std::vector<float>(n, 75.5f); }, kAll},
    {"ties_of_few_scores",
     [](std::mt19937& gen, std::size_t n) {
       const auto distinct = static_cast<unsigned>(2 + gen() % 3);
       return each(n, [&](std::size_t) { return 60 + 10 * below(gen, distinct); });
     },
     kAll},
    {"ascending",
     [](std::mt19937&, std::size_t n) {
       return each(n, [](std::size_t k) { return static_cast<float>(k) / 10; });
     },
     kAll},
    {"descending",
     [](std::mt19937&, std::size_t n) {
       return each(n, [n](std::size_t k) { return static_cast<float>(n - k); });
     },
     kAll},
    {"ascending_runs",
     [](std::mt19937& gen, std::size_t n) {
       const std::size_t run = 2 + gen() % 60;
       return each(n, [run](std::size_t k) { return static_cast<float>(k % run); });
     },
     kAll},
    {"descending_runs",
     [](std::mt19937& gen, std::size_t n) {
       const std::size_t run = 2 + gen() % 60;
       return each(n, [run](std::size_t k) { return static_cast<float>(run - k % run); });
     },
     kAll},
    {"all_distinct_shuffled",
     [](std::mt19937& gen, std::size_t n) {
       std::vector<float> scores =
           each(n, [](std::size_t k) { return static_cast<float>(k) / 10; });
       std::shuffle(scores.begin(), scores.end(), gen);
       return scores;
     },
     kAll},
    // A few equal low scores at the start and spread among many higher ones:
    // long turns of the queue between its joins.
    {"few_low_among_higher",
     [](std::mt19937& gen, std::size_t n) {
       const auto run = static_cast<unsigned>(2 + gen() % 60);
       return each(n, [&](std::size_t k) {
         return k < run % 7 || gen() % run == 0 ? 40.0f : 50 + below(gen, run);
       });
     },
     kAll},
    {"one_high_among_equal",
     [](std::mt19937& gen, std::size_t n) {
       const std::size_t high = gen() % n;
       return each(n, [high](std::size_t k) { return k == high ? 90.0f : 50.0f; });
     },
     kAll},
    {"negative_and_positive",
     [](std::mt19937& gen, std::size_t n) {
       return each(n, [&](std::size_t) { return below(gen, 41) - 20; });
     },
     kAll},
    // Equal, though their bits differ.
    {"zero_and_minus_zero",
     [](std::mt19937& gen, std::size_t n) {
       return each(n, [&](std::size_t) {
         return gen() % 2 == 0 ? (gen() % 2 == 0 ? 0.0f : -0.0f) : below(gen, 5) - 2;
       });
     },
     kAll},
    // The far ends of float, where the keys of the radix sort are made.
    {"extremes_of_float",
     [](std::mt19937& gen, std::size_t n) {
       const float values[] = {-FLT_MAX,     -1e30f,  -1, -FLT_TRUE_MIN, -0.0f,  0.0f,
                               FLT_TRUE_MIN, FLT_MIN, 1,  1e30f,         FLT_MAX};
       return each(n, [&](std::size_t) { return values[gen() % std::size(values)]; });
     },
     kAll},
    {"random_with_one_decimal",
     [](std::mt19937& gen, std::size_t n) {
       return each(n, [&](std::size_t) { return below(gen, 1001) / 10; });
     },
     {2, 3, 10, 100, 1000, 5000}},
};

class rank_order_test : public testing::TestWithParam<shape> {};

TEST_P(rank_order_test, matches_the_exchange_sort) {
  const shape& sh = GetParam();
  std::mt19937 gen(20261222);
  for (const std::size_t n : sh.sizes) {
    const int seeds = n <= 64 ? 12 : 3;
    for (int seed = 0; seed < seeds; ++seed) {
      const std::vector<float> scores = sh.scores(gen, n);
      const std::vector<student> table = table_of(scores);
      const std::vector<std::uint32_t> expected = exchange_sorted(scores);
      // The way rank_order picks, then the radix sort and the count of the
      // scores whatever the scores.
      for (const char* way : {"picked", "radix", "count"}) {
        const std::string w = way;
        ASSERT_EQ(w == "picked" ? rank_order(table) : rank_order(table, w == "radix" ? 0 : n + 1),
                  expected)
            << sh.name << ", " << n << " students, seed " << seed << ", " << way << ": "
            << (n <= 64 ? testing::PrintToString(scores) : "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(shapes, rank_order_test, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<shape>& each_shape) {
                           return std::string(each_shape.param.name);
                         });

}  // namespace

}  // namespace zado
