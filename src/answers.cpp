#include "answers.h"

#include <limits>

#include "numbers.h"

namespace {

template <typename T, typename Parse>
std::optional<T> read_as(std::istream& in, Parse parse) {
  const std::string token = read_token(in);
  std::optional<T> value = parse(token);
  if (!value && in.peek() != std::char_traits<char>::eof()) {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return value;
}

}  // namespace

std::string read_token(std::istream& in) {
  std::string token;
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
