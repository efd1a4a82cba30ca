/*
 * Pins down how number text is read and printed, by exact tables of inputs and by random
 * comparison with the standard library. The parsers take a token whole or give an empty optional,
 * while read_plain stops where the decimal ends and returns that place. The tables fix the edges:
 * digit limits, signs, overflow and halfway rounding. The last test then feeds one random token
 * through both parsers, and their results on through fixed, so reading and printing are checked on
 * the same values.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zado {

namespace {

// The lowest int is written as a subtraction because 2147483648 does not fit an int, so its
// literal would have a wider type before the minus applied. An empty {} stands for a refused
// token.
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
  // The table cannot show this: -0.0 == 0.0 holds, so a lost sign would pass there.
  EXPECT_TRUE(std::signbit(*parse_real("-0"))) << "-0 keeps its sign, and still equals 0";
}

TEST(parse_score, rounds_to_float_and_rejects_what_float_cannot_hold) {
  EXPECT_EQ(parse_score("87.5"), 87.5f);
  EXPECT_EQ(parse_score("59.95"), 59.95f);
  EXPECT_EQ(parse_score("1e38"), 1e38f);
  // The largest float is about 3.4e38, so 1e38 above fits and 1e39 does not.
  EXPECT_EQ(parse_score("1e39"), std::nullopt) << "beyond float, though a double holds it";
  EXPECT_EQ(parse_score("nan"), std::nullopt);
  EXPECT_EQ(parse_score("ninety"), std::nullopt);
}

// Two limits apply to a double: 15 digits in all, and 10 after the point. So 1.00000000001 is
// refused with only 12 digits. A point needs a digit on both sides, yet a second point merely ends
// the number.
TEST(read_plain, reads_a_plain_decimal_up_to_where_it_ends) {
  const struct {
    const char* text;
    int end;  // where it stops; -1: no plain decimal starts there
    double value;
  } cases[] = {
      {"2023010001 A", 10, 2023010001},
      {"-87.5x", 5, -87.5},
      {"87.5.3", 4, 87.5},
      {"1e3", 1, 1},
      {"007", 3, 7},
      {"-0", 2, -0.0},
      {"999999999999999", 15, 999999999999999},
      {"1000000000000000", -1, 0},
      {"1.0000000001", 12, 1.0000000001},
      {"1.00000000001", -1, 0},
      {".5", -1, 0},
      {"-.5", -1, 0},
      {"5.", -1, 0},
      {"5.x", -1, 0},
      {"-", -1, 0},
      {"+4", -1, 0},
      {"", -1, 0},
  };
  for (const auto& c : cases) {
    const char* const last = c.text + std::strlen(c.text);
    // No case expects 42, so finding it afterwards proves that a refusal wrote nothing.
    double value = 42;
    const char* const end = read_plain(c.text, last, value);
    if (c.end < 0) {
      EXPECT_EQ(end, nullptr) << c.text;
      EXPECT_EQ(value, 42) << c.text << ": left as it was";
      continue;
    }
    ASSERT_EQ(end, c.text + c.end) << c.text;
    // Bytes are compared because == would take 0 for -0.
    EXPECT_EQ(std::memcmp(&value, &c.value, sizeof value), 0) << c.text;
  }
  // A score holds 7 digits exactly, and its value is parse_score's.
  for (const char* text : {"1234567", "123456.7", "59.95", "89.9", "0.1"}) {
    float value = 0;
    ASSERT_NE(read_plain(text, text + std::strlen(text), value), nullptr) << text;
    EXPECT_EQ(value, *parse_score(text)) << text;
  }
  float value = 0;
  // The digit limit follows the type of the value: eight digits are too many for a float, though a
  // double takes fifteen.
  EXPECT_EQ(read_plain("12345678", "12345678" + 8, value), nullptr);
}

// Rounding works on the exact binary value. 59.95f is really about 59.9500008, so one decimal
// gives 60.0, while 0.125 is an exact tie and goes to the even 0.12.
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

// Plain decimals and whole numbers are read and printed by a short way of
// their own; it must give what from_chars and to_chars give, bit for bit and
// byte for byte, near every rounding boundary and sign.
TEST(put_whole, writes_every_length_of_number) {
  // Each length is written its own way: every power of ten, the number
  // before it and one with zeros inside, and a few that matter.
  std::vector<std::uint64_t> values = {0, 2023010001, 20250101, 100000001, UINT64_MAX};
  // The loop stops at 10^18 because ten * 9 + 7 would overflow 64 bits at 10^19, which is
  // therefore added by itself below.
  for (std::uint64_t ten = 1; ten <= 1000000000000000000u; ten *= 10) {
    values.insert(values.end(), {ten, ten - 1, ten * 9 + 7, ten + 5});
  }
  values.push_back(10000000000000000000u);
  for (const std::uint64_t value : values) {
    // The longest value has 20 digits. No terminator is needed, as the string is built from the
    // returned end.
    char buffer[24];
    char* end = put_whole(buffer, value);
    EXPECT_EQ(std::string(buffer, end), std::to_string(value));
  }
}

TEST(numbers, short_ways_agree_with_from_chars_and_to_chars) {
  std::mt19937_64 gen(7);
  const auto reference_real = [](const std::string& token) {
    double value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    return value;
  };
  // Reads straight to float, so a parse_score that rounded twice, first to double and then to
  // float, would differ here.
  const auto reference_float = [](const std::string& token) {
    float value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    return value;
  };
  const auto reference_fixed = [](double value, int decimals) {
    // Room for the largest double: 309 digits, a sign, a point and a decimal.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
  };
  const auto same_bits = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int round = 0; round < 200000; ++round) {
    // A token of 1 to 16 digits, a point somewhere or none, a sign or none.
    const int length = 1 + static_cast<int>(gen() % 16);
    std::string token = gen() % 4 == 0 ? "-" : "";
    // Only draws from 1 to length - 1 place a point. With length 5 the draw is 0 to 7, and 0, 5, 6
    // and 7 leave a whole number, so no token starts or ends with a point.
    const int point = static_cast<int>(gen() % static_cast<std::uint64_t>(length + 3));
    for (int k = 0; k < length; ++k) {
      if (k == point && k > 0) {
        token += '.';
      }
      token += static_cast<char>('0' + gen() % 10);
    }
    const std::optional<double> real = parse_real(token);
    ASSERT_TRUE(real && same_bits(*real, reference_real(token))) << token;
    const std::optional<float> score = parse_score(token);
    ASSERT_TRUE(score && same_bits(*score, reference_float(token))) << token;

    // Floats of every magnitude, halves and tenths, and doubles near whole numbers.
    std::uint32_t bits = static_cast<std::uint32_t>(gen());
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    // Random bits can form an infinity or a NaN; 0.5 replaces them, itself a tie at no decimals.
    if (!std::isfinite(f)) {
      f = 0.5f;
    }
    // Steps of 0.05 fall near the ties of one decimal, and eighths hit ties exactly, such as 0.5
    // and 0.25. The last value scales a 53-bit integer down by up to 2^59.
    const double values[] = {
        static_cast<double>(f),
        static_cast<double>(*score),
        static_cast<double>(static_cast<float>(gen() % 20001) / 20 - 500),
        *real,
        static_cast<double>(gen() % 4000) / 8 - 250,
        std::ldexp(static_cast<double>(gen() % (1ull << 53)), -static_cast<int>(gen() % 60))};
    for (const double value : values) {
      for (const int decimals : {0, 1}) {
        ASSERT_EQ(fixed(value, decimals), reference_fixed(value, decimals))
            << value << " with " << decimals;
      }
    }
  }
}

}  // namespace

}  // namespace zado
