#include "dialogue/answers.h"

#include <algorithm>
#include <ios>
#include <limits>
#include <utility>

#include "text/characters.h"
#include "text/numbers.h"

namespace zado {

namespace {

// Frees the rest of a token kept with a stream when the stream goes; a copy
// of the stream's format starts with none of its own.
void forget_rest(std::ios_base::event happened, std::ios_base& stream, int slot) {
  void*& rest = stream.pword(slot);
  if (happened == std::ios_base::erase_event) {
    delete static_cast<std::string*>(rest);
    rest = nullptr;
  } else if (happened == std::ios_base::copyfmt_event) {
    rest = nullptr;  // the pointer copied is the other stream's
  }
}

// The rest of a token already read from `in`, when a full-width space in it
// ended the answer taken: the next answer begins there. It is kept with the
// stream, in the stream's own room for such state.
std::string& rest_of_token(std::istream& in) {
  static const int slot = std::ios_base::xalloc();
  void*& rest = in.pword(slot);
  if (rest == nullptr) {
    rest = new std::string;
    in.register_callback(forget_rest, slot);
  }
  return *static_cast<std::string*>(rest);
}

// The character of `enc` at the front of `text`, a byte that is none counting as one.
std::size_t step(std::string_view text, encoding enc) {
  return std::max<std::size_t>(char_length(text, enc), 1);
}

// True when `part`, typed in `enc`, is a number, plain or full-width.
bool is_number(std::string_view part, encoding enc) {
  return !part.empty() && parse_real(plain_forms(part, enc)).has_value();
}

// Where the part of `text` that starts at `from` ends: at the next
// full-width space, or the end.
std::size_t part_end(std::string_view text, std::size_t from, encoding enc) {
  while (from < text.size() && wide_space(text.substr(from), enc) == 0) {
    from += step(text.substr(from), enc);
  }
  return from;
}

// Where the full-width spaces that start at `from` end.
std::size_t spaces_end(std::string_view text, std::size_t from, encoding enc) {
  while (const std::size_t n = wide_space(text.substr(from), enc)) {
    from += n;
  }
  return from;
}

// Splits the first answer off `token`, white-space-separated text typed in
// `enc`: the answer, and the rest of the token after the full-width spaces
// that end it (empty when none do). Full-width spaces at the token's start
// are skipped; the answer is empty when there is nothing else.
std::pair<std::string_view, std::string_view> first_answer(std::string_view token, encoding enc) {
  const std::size_t first = spaces_end(token, 0, enc);
  std::size_t part = first;
  for (;;) {
    const std::size_t at = part_end(token, part, enc);
    const std::size_t next = spaces_end(token, at, enc);
    if (at == token.size() || next == token.size() ||
        is_number(token.substr(part, at - part), enc) ||
        is_number(token.substr(next, part_end(token, next, enc) - next), enc)) {
      return {token.substr(first, at - first), token.substr(next)};
    }
    part = next;  // spaces between two parts that are no numbers: a name's own
  }
}

// The answer and its value by `parse` when it has one; the rest of the line
// is dropped when it has none.
template <typename T, typename Parse>
std::optional<T> read_as(std::istream& in, encoding enc, Parse parse) {
  const std::string answer = read_token(in, enc);
  std::optional<T> value = parse(answer);
  if (!value) {
    rest_of_token(in).clear();
    if (in.peek() != std::char_traits<char>::eof()) {
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
  return value;
}

}  // namespace

std::string read_token(std::istream& in, encoding enc) {
  std::string& rest = rest_of_token(in);
  for (;;) {
    std::string token;
    if (!rest.empty()) {
      token.swap(rest);
    } else if (!(in >> token)) {
      throw input_ended{};
    }
    const auto [answer, after] = first_answer(token, enc);
    rest.assign(after);
    if (!answer.empty()) {
      return std::string(answer);
    }
  }
}

std::optional<int> read_int(std::istream& in, encoding enc) {
  return read_as<int>(
      in, enc, [enc](const std::string& answer) { return parse_int(plain_forms(answer, enc)); });
}

std::optional<double> read_real(std::istream& in, encoding enc) {
  return read_as<double>(
      in, enc, [enc](const std::string& answer) { return parse_real(plain_forms(answer, enc)); });
}

std::optional<float> read_score(std::istream& in, encoding enc) {
  return read_as<float>(
      in, enc, [enc](const std::string& answer) { return parse_score(plain_forms(answer, enc)); });
}

std::optional<std::string> read_name(std::istream& in, encoding enc) {
  return read_as<std::string>(in, enc,
                              [enc](const std::string& answer) -> std::optional<std::string> {
                                if (!showable_name(answer, enc)) {
                                  return std::nullopt;
                                }
                                return answer;
                              });
}

bool showable_name(std::string_view name, encoding enc) {
  while (!name.empty()) {
    if (is_control(name.front())) {
      return false;
    }
    const std::size_t n = char_length(name, enc);
    if (n == 0 || (enc == encoding::utf8 && utf8_c1_control(name))) {
      return false;
    }
    name.remove_prefix(n);
  }
  return true;
}

}  // namespace zado
