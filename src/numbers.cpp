#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace {

// Reads a plain decimal ("2023010001", "-87.5") of at most the digits whose
// integer T holds exactly (15 for double, 7 for float): its value is that
// integer divided by a power of ten that T also holds exactly, and one IEEE
// division is correctly rounded, as from_chars is. False for anything else.
template <typename T>
bool parse_plain(std::string_view token, T& value) {
  constexpr std::size_t kDigits = sizeof(T) == sizeof(double) ? 15 : 7;
  constexpr T kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  std::size_t at = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (negative) {
    ++at;
  }
  std::uint64_t digits = 0;
  std::size_t count = 0;
  std::size_t decimals = 0;
  bool point = false;
  for (; at < token.size(); ++at) {
    const char ch = token[at];
    if (ch >= '0' && ch <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(ch - '0');
      ++count;
      decimals += point ? 1 : 0;
    } else if (ch == '.' && !point && count > 0) {
      point = true;
    } else {
      return false;
    }
  }
  if (count == 0 || count > kDigits || (point && decimals == 0) ||
      decimals >= sizeof kTens / sizeof kTens[0]) {
    return false;
  }
  value = static_cast<T>(digits);
  if (decimals > 0) {
    value /= kTens[decimals];
  }
  if (negative) {
    value = -value;
  }
  return true;
}

// Parses all of `token` as a T; true when it is finite and took every byte.
template <typename T>
bool parse_finite(std::string_view token, T& value) {
  if (parse_plain(token, value)) {
    return true;
  }
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (!token.empty() && (token.front() == '-' || token.front() == '+')) {
      return false;
    }
  }
  if (token.empty()) {
    return false;
  }
  const char* first = token.data();
  const char* last = first + token.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (end != last) {
    return false;
  }
  if (ec == std::errc::result_out_of_range) {
    // Either too large for T or too small to be anything but zero; strtod
    // tells which. Too small reads as the nearest value, as scanf reads it.
    const std::string copy(token);
    const double wide = std::strtod(copy.c_str(), nullptr);
    const long double big = static_cast<long double>(std::numeric_limits<T>::max());
    if (!std::isfinite(wide) || std::fabs(static_cast<long double>(wide)) > big) {
      return false;
    }
    value = static_cast<T>(wide);
    return true;
  }
  return ec == std::errc() && std::isfinite(value);
}

}  // namespace

std::optional<int> parse_int(std::string_view token) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (!token.empty() && token.front() == '-') {
      return std::nullopt;
    }
  }
  int value = 0;
  const char* last = token.data() + token.size();
  const auto [end, ec] = std::from_chars(token.data(), last, value);
  if (token.empty() || end != last || ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> parse_real(std::string_view token) {
  double value = 0;
  if (!parse_finite(token, value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<float> parse_score(std::string_view token) {
  float value = 0;
  if (!parse_finite(token, value)) {
    return std::nullopt;
  }
  return value;
}

char* put_whole(char* out, std::uint64_t value) {
  // The digits go in from the right, two at a time.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  static constexpr std::uint64_t kTens[] = {10,
                                            100,
                                            1000,
                                            10000,
                                            100000,
                                            1000000,
                                            10000000,
                                            100000000,
                                            1000000000,
                                            10000000000,
                                            100000000000,
                                            1000000000000,
                                            10000000000000,
                                            100000000000000,
                                            1000000000000000,
                                            10000000000000000,
                                            100000000000000000,
                                            1000000000000000000,
                                            10000000000000000000u};
  std::uint64_t whole = value;
  std::size_t length = 1;
  while (length <= sizeof kTens / sizeof kTens[0] && whole >= kTens[length - 1]) {
    ++length;
  }
  char* at = out + length;
  while (whole >= 100) {
    const std::size_t pair = static_cast<std::size_t>(whole % 100) * 2;
    whole /= 100;
    at -= 2;
    at[0] = kPairs[pair];
    at[1] = kPairs[pair + 1];
  }
  if (whole >= 10) {
    at -= 2;
    at[0] = kPairs[whole * 2];
    at[1] = kPairs[whole * 2 + 1];
  } else {
    *--at = static_cast<char>('0' + whole);
  }
  return out + length;
}

char* put_fixed(char* out, double value, int decimals) {
  // Whole numbers with no decimals, and floats with one, as most numbers and
  // scores are: value * 10^decimals is then exact, and rounding it half to
  // even is what to_chars does with the exact value.
  if ((decimals == 0 ||
       (decimals == 1 && static_cast<double>(static_cast<float>(value)) == value)) &&
      std::fabs(value) < 1e15) {
    const double scaled = std::fabs(decimals == 0 ? value : value * 10);
    auto units = static_cast<std::uint64_t>(scaled);
    const double rest = scaled - static_cast<double>(units);
    if (rest > 0.5 || (rest == 0.5 && units % 2 != 0)) {
      units += 1;
    }
    if (std::signbit(value)) {
      *out++ = '-';
    }
    out = put_whole(out, decimals == 1 ? units / 10 : units);
    if (decimals == 1) {
      *out++ = '.';
      *out++ = static_cast<char>('0' + units % 10);
    }
    return out;
  }
  const auto [end, ec] =
      std::to_chars(out, out + kFixedRoom, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? end : out;
}

void append_fixed(std::string& out, double value, int decimals) {
  char buffer[kFixedRoom];
  out.append(buffer, put_fixed(buffer, value, decimals));
}

std::string fixed(double value, int decimals) {
  std::string out;
  append_fixed(out, value, decimals);
  return out;
}
