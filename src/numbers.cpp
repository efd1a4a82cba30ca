#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace zado {

namespace {

// Parses all of `token` as a T; true when it is finite and took every byte.
template <typename T>
bool parse_finite(std::string_view token, T& value) {
  // No walk of plain digits first: the answers are short, and the file's
  // reader walks its plain fields itself (read_plain) before it comes here.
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

}  // namespace zado
