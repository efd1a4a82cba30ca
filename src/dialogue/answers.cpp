#include "dialogue/answers.h"

#include <ios>
#include <limits>
#include <utility>
#include <vector>

#include "text/characters.h"
#include "text/numbers.h"
#include "text/typed_answers.h"

namespace zado {

namespace {

// The answers of the token last read from a stream that are not taken yet:
// a token holds more than one where full-width spaces separate them.
struct pending_answers {
  std::vector<typed_answer> answers;
  std::size_t next = 0;  // the first not taken
};

// Frees the pending answers kept with a stream when the stream goes; a copy
// of the stream's format starts with none of its own.
void forget_pending(std::ios_base::event happened, std::ios_base& stream, int slot) {
  void*& pending = stream.pword(slot);
  if (happened == std::ios_base::erase_event) {
    delete static_cast<pending_answers*>(pending);
    pending = nullptr;
  } else if (happened == std::ios_base::copyfmt_event) {
    pending = nullptr;  // the pointer copied is the other stream's
  }
}

// The pending answers of `in`, kept with the stream, in the stream's own
// room for such state.
pending_answers& pending_of(std::istream& in) {
  static const int slot = std::ios_base::xalloc();
  void*& pending = in.pword(slot);
  if (pending == nullptr) {
    pending = new pending_answers;
    in.register_callback(forget_pending, slot);
  }
  return *static_cast<pending_answers*>(pending);
}

// The next answer typed at a console in `enc`, taken out of `pending`:
// tokens are read from `in` until one holds an answer, and each is cut into
// its answers and their plain forms once (answers_in). Throws input_ended
// at end of input.
typed_answer next_answer(std::istream& in, encoding enc, pending_answers& pending) {
  std::string token;
  while (pending.next == pending.answers.size()) {
    if (!(in >> token)) {
      throw input_ended{};
    }
    pending.answers = answers_in(token, enc);
    pending.next = 0;
  }
  return std::move(pending.answers[pending.next++]);
}

// The next answer and its value by `parse` when it has one; the rest of the
// line, and of the answers pending, is dropped when it has none.
template <typename T, typename Parse>
std::optional<T> read_as(std::istream& in, encoding enc, Parse parse) {
  pending_answers& pending = pending_of(in);
  typed_answer answer = next_answer(in, enc, pending);
  std::optional<T> value = parse(answer);
  if (!value) {
    pending.next = pending.answers.size();
    if (in.peek() != std::char_traits<char>::eof()) {
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
  return value;
}

// The value of `answer` at a prompt for a number, parsed by `parse` from its
// plain form; nullopt when it has none.
template <typename Parse>
auto number_in(const typed_answer& answer, Parse parse) -> decltype(parse(std::string_view())) {
  if (!answer.plain) {
    return std::nullopt;
  }
  return parse(*answer.plain);
}

}  // namespace

std::string read_typed(std::istream& in, encoding enc) {
  return next_answer(in, enc, pending_of(in)).typed;
}

std::optional<int> read_int(std::istream& in, encoding enc) {
  return read_as<int>(in, enc, [](const typed_answer& a) { return number_in(a, parse_int); });
}

std::optional<double> read_real(std::istream& in, encoding enc) {
  return read_as<double>(in, enc, [](const typed_answer& a) { return number_in(a, parse_real); });
}

std::optional<float> read_score(std::istream& in, encoding enc) {
  return read_as<float>(in, enc, [](const typed_answer& a) { return number_in(a, parse_score); });
}

std::optional<std::string> read_name(std::istream& in, encoding enc) {
  return read_as<std::string>(in, enc, [enc](typed_answer& a) -> std::optional<std::string> {
    if (!showable_name(a.typed, enc)) {
      return std::nullopt;
    }
    return std::move(a.typed);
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
