// Answers typed at the prompts. White space separates answers, so several
// may be typed ahead on one line. An answer that is not what its prompt
// expects is taken out of the input together with the rest of its line, so
// it is never read again.
//
// A Chinese input method in full-width mode may stay on: each token read (a
// run of bytes between white space) is cut once into its answers and their
// plain forms (text/typed_answers.h), where full-width spaces may separate
// answers ("王五　87" is the name 王五 and the score 87) and full-width
// digits, signs and points count as their ASCII forms; a prompt for a number
// parses the plain form ("８７" is 87), a name is taken as typed.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace zado {

// Thrown when standard input ends while an answer is awaited; the dialogue
// ends there.
struct input_ended {};

// The next answer typed at a console in `enc`, its bytes as typed (a name
// looked up), skipping white space and full-width spaces that separate.
// Throws input_ended at end of input.
std::string read_typed(std::istream& in, encoding enc);

// The next answer as an integer, full-width forms read as plain ones; nullopt
// (rest of the line dropped) when it is not one. Throws input_ended at end of input.
std::optional<int> read_int(std::istream& in, encoding enc);

// The next answer as a finite real, full-width forms read as plain ones;
// nullopt (rest of the line dropped) when it is not one. Throws input_ended
// at end of input.
std::optional<double> read_real(std::istream& in, encoding enc);

// The next answer as a finite float score, full-width forms read as plain
// ones; nullopt (rest of the line dropped) when it is not one. Throws
// input_ended at end of input.
std::optional<float> read_score(std::istream& in, encoding enc);

// The next answer when showable_name holds for it in `enc`; nullopt (rest of
// the line dropped) when it does not. Throws input_ended at end of input.
std::optional<std::string> read_name(std::istream& in, encoding enc);

// True when `name` can be shown on a console in `enc` as it is: no control
// bytes and only whole, valid characters of `enc`. Names that are not are
// refused, so they never reach the screen or the grade file.
bool showable_name(std::string_view name, encoding enc);

}  // namespace zado
