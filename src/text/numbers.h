// Numbers as the grade book reads and writes them: a token is a number only
// when all of it is one and its value is finite; student numbers are shown
// with no decimals, scores with one, ratios with two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zado {

// The whole of `token` as a decimal integer within int's range; nullopt otherwise.
std::optional<int> parse_int(std::string_view token);

// The whole of `token` as a finite real ("12", "-0", "87.5", "1e3", "+4"),
// rounded to double; nullopt for anything else, "nan", "inf" and "1e999" included.
std::optional<double> parse_real(std::string_view token);

// As parse_real, rounded to float; nullopt where the value does not fit a float.
std::optional<float> parse_score(std::string_view token);

// Reads the plain decimal that starts at `first` ("2023010001", "-87.5": a
// minus or none, digits, and a point with digits after it or none) up to
// the first byte that cannot continue it, or `last`, and returns where it
// stopped. Its value is the one parse_real gives (parse_score for a float),
// as it is what they read first. nullptr, and `value` unchanged, when no
// plain decimal starts there, or one of more digits than a T holds exactly
// (15 for a double, 7 for a float) or of more than 10 decimals, which the
// parsers read their own way. Inline: the reading of the grade file calls
// it for every number and score.
template <typename T>
inline const char* read_plain(const char* first, const char* last, T& value) {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, float>);
  // The digits, point left out, make an integer that T holds exactly; the
  // value is that integer divided by a power of ten that T also holds
  // exactly, and one IEEE division is correctly rounded, as from_chars is.
  constexpr std::size_t kDigits = std::is_same_v<T, double> ? 15 : 7;
  static constexpr T kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  const auto digit = [](char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
  };
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) {
    ++p;
  }
  const char* const digits = p;
  std::uint64_t whole = 0;
  for (unsigned d = 0; p != last && (d = digit(*p)) <= 9; ++p) {
    whole = whole * 10 + d;
  }
  std::size_t count = static_cast<std::size_t>(p - digits);
  std::size_t decimals = 0;
  if (p != last && *p == '.' && count > 0) {
    const char* const point = ++p;
    for (unsigned d = 0; p != last && (d = digit(*p)) <= 9; ++p) {
      whole = whole * 10 + d;
    }
    decimals = static_cast<std::size_t>(p - point);
    count += decimals;
    if (decimals == 0) {
      return nullptr;
    }
  }
  if (count == 0 || count > kDigits || decimals >= sizeof kTens / sizeof kTens[0]) {
    return nullptr;
  }
  value = static_cast<T>(whole);
  if (decimals > 0) {
    value /= kTens[decimals];
  }
  if (negative) {
    value = -value;
  }
  return p;
}

// Writes `value` in decimal at `out`, which must have 20 bytes of room, and
// returns the end of what it wrote.
char* put_whole(char* out, std::uint64_t value);

// The most bytes put_fixed writes for 0, 1 or 2 decimals: the 309 integer
// digits of the largest double, its sign, the point and the decimals.
inline constexpr std::size_t kFixedRoom = 320;

// Writes `value` at `out` with `decimals` (0, 1 or 2) digits after the point,
// rounded as printf's "%.*f" rounds, and returns the end of what it wrote.
// `out` must have kFixedRoom bytes of room.
char* put_fixed(char* out, double value, int decimals);

// Appends `value` with `decimals` (0, 1 or 2) digits after the point, as put_fixed.
void append_fixed(std::string& out, double value, int decimals);

// `value` with `decimals` digits after the point.
std::string fixed(double value, int decimals);

}  // namespace zado
