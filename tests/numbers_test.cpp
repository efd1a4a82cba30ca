#include "numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

TEST(parse_int, takes_whole_decimal_integers_only) {
  const struct {
    const char* token;
    std::optional<int> value;
  } cases[] = {
      {"7", 7},
      {"+1", 1},
      {"-1", -1},
      {"007", 7},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", {}},
      {"1x", {}},
      {"abc", {}},
      {"1.0", {}},
      {"", {}},
      {"+-1", {}},
      {"--1", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_int(c.token), c.value) << c.token;
  }
}

TEST(parse_real, takes_finite_reals_only) {
  const struct {
    const char* token;
    std::optional<double> value;
  } cases[] = {
      {"12.6", 12.6}, {"1", 1.0},   {"1e0", 1.0},  {"2.0", 2.0},    {"+4", 4.0},
      {".5", 0.5},    {"5.", 5.0},  {"-0", -0.0},  {"1e-400", 0.0}, {"nan", {}},
      {"inf", {}},    {"-inf", {}}, {"1e999", {}}, {"1x", {}},      {"x1", {}},
      {"", {}},       {"+", {}},    {"+-1", {}},   {"1e", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_real(c.token), c.value) << c.token;
  }
  EXPECT_TRUE(std::signbit(*parse_real("-0"))) << "-0 keeps its sign, and still equals 0";
}

TEST(parse_score, rounds_to_float_and_rejects_what_float_cannot_hold) {
  EXPECT_EQ(parse_score("87.5"), 87.5f);
  EXPECT_EQ(parse_score("59.95"), 59.95f);
  EXPECT_EQ(parse_score("1e38"), 1e38f);
  EXPECT_EQ(parse_score("1e39"), std::nullopt) << "beyond float, though a double holds it";
  EXPECT_EQ(parse_score("nan"), std::nullopt);
  EXPECT_EQ(parse_score("ninety"), std::nullopt);
}

TEST(fixed, rounds_as_printf_does) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {12.6, 0, "13"},
      {0.4, 0, "0"},
      {-0.0, 0, "-0"},
      {2.5, 0, "2"},  // halfway goes to even
      {0.125, 2, "0.12"},
      {static_cast<double>(90.06f), 1, "90.1"},
      {static_cast<double>(59.95f), 1, "60.0"},
      {static_cast<double>(89.99f), 1, "90.0"},
      {static_cast<double>(-5.0f), 1, "-5.0"},
      {3.0 / 4.0, 2, "0.75"},
      {20230101001.0, 0, "20230101001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
  EXPECT_EQ(fixed(1e300, 0).size(), 301u) << "every digit of a huge number";
}

}  // namespace
