#include "text/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

namespace {

// The two digits of each number below 100.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The two digits of `v` (below 100) at `at`.
void put2(char* at, std::uint32_t v) {
  std::memcpy(at, kPairs + 2 * v, 2);
}

// The four digits of `v` (below 10^4) at `at`, leading zeros too.
void put4(char* at, std::uint32_t v) {
  put2(at, v / 100);
  put2(at + 2, v % 100);
}

// The eight digits of `v` (below 10^8) at `at`, leading zeros too: two
// halves whose digits are worked out side by side.
void put8(char* at, std::uint32_t v) {
  put4(at, v / 10000);
  put4(at + 4, v % 10000);
}

// The digits of `v` (below 10^8) at `out`, no leading zeros; returns the end.
char* put_below_1e8(char* out, std::uint32_t v) {
  if (v < 10) {
    *out = static_cast<char>('0' + v);
    return out + 1;
  }
  if (v < 100) {
    put2(out, v);
    return out + 2;
  }
  if (v < 10000) {
    // Three or four digits: the pair at the end, then one or two before it.
    const std::uint32_t high = v / 100;
    char* const end = out + (v < 1000 ? 3 : 4);
    put2(end - 2, v % 100);
    if (high < 10) {
      out[0] = static_cast<char>('0' + high);
    } else {
      put2(out, high);
    }
    return end;
  }
  // Five to eight digits: the four at the end, and one to four before them.
  char* const end = put_below_1e8(out, v / 10000);
  put4(end, v % 10000);
  return end + 4;
}

}  // namespace

char* put_whole(char* out, std::uint64_t value) {
  // Eight digits at a time in 32-bit arithmetic, which is quicker than 64-bit
  // division, with the halves of each eight independent of each other.
  constexpr std::uint64_t k1e8 = 100000000;
  if (value < k1e8) {
    return put_below_1e8(out, static_cast<std::uint32_t>(value));
  }
  if (value < k1e8 * k1e8) {
    out = put_below_1e8(out, static_cast<std::uint32_t>(value / k1e8));
    put8(out, static_cast<std::uint32_t>(value % k1e8));
    return out + 8;
  }
  out = put_below_1e8(out, static_cast<std::uint32_t>(value / (k1e8 * k1e8)));
  const std::uint64_t rest = value % (k1e8 * k1e8);
  put8(out, static_cast<std::uint32_t>(rest / k1e8));
  put8(out + 8, static_cast<std::uint32_t>(rest % k1e8));
  return out + 16;
}

char* put_fixed(char* out, double value, int decimals) {
  // Whole numbers with no decimals, and floats with one, as most numbers and
  // scores are: value * 10^decimals is then exact, and rounding it half to
  // even is what to_chars does with the exact value.
  if ((decimals == 0 ||
       (decimals == 1 && static_cast<double>(static_cast<float>(value)) == value)) &&
      std::fabs(value) < 1e15) {
    const double scaled = std::fabs(decimals == 0 ? value : value * 10);
    // Below 10^16, so a signed conversion holds it, which is one instruction
    // where an unsigned one takes a branch and more.
    auto units = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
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
