#include "text/typed_answers.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "text/characters.h"
#include "text/numbers.h"

namespace zado {

namespace {

// A part of a token between two full-width spaces, or its ends.
struct token_part {
  std::size_t begin = 0;   // its first byte in the token
  std::size_t end = 0;     // past its last byte
  std::string plain;       // its plain form, while plain_only
  bool plain_only = true;  // every character ASCII or a full-width digit, sign or point
  bool number = false;  // its plain form is a number; told only where there are two parts or more
};

// The parts of `token`, typed in `enc`, and their plain forms, in one walk
// along its characters.
std::vector<token_part> parts_of(std::string_view token, encoding enc) {
  std::vector<token_part> parts;
  bool in_part = false;
  std::size_t at = 0;
  while (at < token.size()) {
    const std::string_view rest = token.substr(at);
    const plain_form form = plain_form_of(rest, enc);
    if (form.plain == ' ') {
      in_part = false;  // a full-width space ends the part
      at += form.length;
      continue;
    }
    if (!in_part) {
      parts.emplace_back().begin = at;
      in_part = true;
    }
    token_part& part = parts.back();
    std::size_t length = form.length;
    if (length != 0) {
      part.plain += form.plain;
    } else if (static_cast<unsigned char>(rest.front()) < 0x80) {
      part.plain += rest.front();
      length = 1;
    } else {
      part.plain_only = false;
      length = std::max<std::size_t>(char_length(rest, enc), 1);
    }
    at += length;
    part.end = at;
  }
  if (parts.size() > 1) {
    // Only where full-width spaces stand between parts does it matter which
    // are numbers.
    for (token_part& part : parts) {
      part.number = part.plain_only && parse_real(part.plain).has_value();
    }
  }
  return parts;
}

}  // namespace

std::vector<typed_answer> answers_in(std::string_view token, encoding enc) {
  std::vector<typed_answer> answers;
  // Most tokens are ASCII, which holds no full-width form: one answer, its
  // own plain form.
  if (std::all_of(token.begin(), token.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (!token.empty()) {
      answers.push_back(typed_answer{std::string(token), std::string(token)});
    }
    return answers;
  }
  std::vector<token_part> parts = parts_of(token, enc);
  std::size_t first = 0;  // the first part of the answer being gathered
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // Full-width spaces between two parts that are no numbers are a name's own.
    if (k + 1 < parts.size() && !parts[k].number && !parts[k + 1].number) {
      continue;
    }
    typed_answer& answer = answers.emplace_back();
    answer.typed = token.substr(parts[first].begin, parts[k].end - parts[first].begin);
    if (first == k && parts[k].plain_only) {
      answer.plain = std::move(parts[k].plain);
    }
    first = k + 1;
  }
  return answers;
}

}  // namespace zado
