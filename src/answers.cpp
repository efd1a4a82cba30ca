/*
 * Reads typed answers from a stream, one blank-separated word at a time, and checks each before
 * handing it back. The typed readers go through read_as, which takes a word with read_token and
 * gives it to a parser. A refused word comes back as nullopt, while the end of input is thrown as
 * input_ended.
 */
#include "answers.h"

#include <limits>

#include "numbers.h"

namespace {

template <typename T, typename Parse>
std::optional<T> read_as(std::istream& in, Parse parse) {
  const std::string token = read_token(in);
  std::optional<T> value = parse(token);
  // A refused word takes the rest of its line with it: after "abc 12" the 12 is not read as the
  // next answer. An accepted word leaves the rest, so "1 2" can answer two questions.
  if (!value && in.peek() != std::char_traits<char>::eof()) {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return value;
}

}  // namespace

std::string read_token(std::istream& in) {
  std::string token;
  // Skips blanks and line ends first, so an empty line does not count as an answer.
  if (!(in >> token)) {
    throw input_ended{};
  }
  return token;
}

std::optional<int> read_int(std::istream& in) {
  return read_as<int>(in, parse_int);
}

std::optional<double> read_real(std::istream& in) {
  return read_as<double>(in, parse_real);
}

std::optional<float> read_score(std::istream& in) {
  return read_as<float>(in, parse_score);
}

std::optional<std::string> read_name(std::istream& in, encoding enc) {
  return read_as<std::string>(in, [enc](const std::string& token) -> std::optional<std::string> {
    if (!showable_name(token, enc)) {
      return std::nullopt;
    }
    return token;
  });
}

namespace {

bool in(unsigned char c, unsigned lo, unsigned hi) {
  return c >= lo && c <= hi;
}

// The length of the valid UTF-8 character at the start of `t`; 0 when none.
std::size_t utf8_char(std::string_view t) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    return 1;
  }
  std::size_t n = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  // C0 and C1 are left out: they could only begin overlong forms of ASCII.
  if (in(c, 0xC2, 0xDF)) {
    n = 2;
  } else if (in(c, 0xE0, 0xEF)) {
    n = 3;
    lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (in(c, 0xF0, 0xF4)) {
    n = 4;
    lo = c == 0xF0 ? 0x90 : 0x80;
    hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first, so a character cut short is not read past its end. Only the second
  // byte has the narrowed range: E0 80 80 gives 0, E7 8E 8B gives 3.
  if (t.size() < n || !in(b(1), lo, hi)) {
    return 0;
  }
  for (std::size_t k = 2; k < n; ++k) {
    if (!in(b(k), 0x80, 0xBF)) {
      return 0;
    }
  }
  return n;
}

// The length of the valid GBK (or GB18030) character at the start of `t`; 0 when none.
std::size_t gbk_char(std::string_view t) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    return 1;
  }
  if (!in(c, 0x81, 0xFE) || t.size() < 2) {
    return 0;
  }
  if (in(b(1), 0x40, 0xFE) && b(1) != 0x7F) {
    return 2;
  }
  // A digit as second byte marks the four-byte form, such as 81 30 81 30; the two-byte test starts
  // at 40, so both cannot match.
  if (t.size() >= 4 && in(b(1), 0x30, 0x39) && in(b(2), 0x81, 0xFE) && in(b(3), 0x30, 0x39)) {
    return 4;
  }
  return 0;
}

}  // namespace

bool showable_name(std::string_view name, encoding enc) {
  while (!name.empty()) {
    const unsigned char c = static_cast<unsigned char>(name.front());
    if (c < 0x20 || c == 0x7F) {
      return false;
    }
    const std::size_t n = enc == encoding::gbk ? gbk_char(name) : utf8_char(name);
    if (n == 0) {
      return false;
    }
    // Here n is at least 1, so the loop ends; an empty name passes.
    name.remove_prefix(n);
  }
  return true;
}
