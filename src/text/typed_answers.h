// What a token typed at a console holds: the answers in it, each as typed
// and in its plain form, worked out in one walk along the token, so that a
// number is parsed from its plain form and a name keeps its characters.
//
// A Chinese input method in full-width mode types ０-９, ＋, －, ． and the
// full-width space U+3000 in place of their ASCII forms, in the console's
// encoding. In an answer's plain form they are their ASCII forms ("８７" is
// "87"). The full-width space separates answers like a space where it stands
// at the start or end of a token or next to a part of it that is a number,
// plain or full-width ("王五　87" is the name 王五 and the score 87); between
// two other parts it belongs to the answer ("王　五" is one name).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.h"

namespace zado {

// One answer of a typed token.
struct typed_answer {
  // Its bytes as typed, full-width forms and the full-width spaces inside a
  // name included.
  std::string typed;
  // Its plain form, ASCII only: what a prompt for a number parses. nullopt
  // when it holds any character other than ASCII and the full-width digits,
  // signs and point (a full-width space inside it too): it is then no number.
  std::optional<std::string> plain;
};

// The answers in `token`, white-space-free text typed at a console in `enc`,
// in the order typed; none when it holds only full-width spaces. A byte that
// is no character of `enc` counts as a character of one byte. Never fails.
std::vector<typed_answer> answers_in(std::string_view token, encoding enc);

}  // namespace zado
