#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace {

// Parses all of `token` as a T; true when it is finite and took every byte.
template <typename T>
bool parse_finite(std::string_view token, T& value) {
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

void append_fixed(std::string& out, double value, int decimals) {
  // Enough for the 309 integer digits of the largest double, its sign and decimals.
  char buffer[400];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec == std::errc()) {
    out.append(buffer, end);
  }
}

std::string fixed(double value, int decimals) {
  std::string out;
  append_fixed(out, value, decimals);
  return out;
}
