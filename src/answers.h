// Answers typed at the prompts. Each answer is one white-space-separated
// token, so several answers may be typed ahead on one line. An answer that is
// not what its prompt expects is taken out of the input together with the
// rest of its line, so it is never read again.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "encoding.h"

// Thrown when standard input ends while an answer is awaited; the dialogue
// ends there.
struct input_ended {};

// The next token, skipping white space. Throws input_ended at end of input.
std::string read_token(std::istream& in);

// The next token as an integer; nullopt (rest of the line dropped) when it is
// not one. Throws input_ended at end of input.
std::optional<int> read_int(std::istream& in);

// The next token as a finite real; nullopt (rest of the line dropped) when it
// is not one. Throws input_ended at end of input.
std::optional<double> read_real(std::istream& in);

// The next token as a finite float score; nullopt (rest of the line dropped)
// when it is not one. Throws input_ended at end of input.
std::optional<float> read_score(std::istream& in);

// The next token when showable_name holds for it in `enc`; nullopt (rest of
// the line dropped) when it does not. Throws input_ended at end of input.
std::optional<std::string> read_name(std::istream& in, encoding enc);

// True when `name` can be shown on a console in `enc` as it is: no control
// bytes and only whole, valid characters of `enc`. Names that are not are
// refused, so they never reach the screen or the grade file.
bool showable_name(std::string_view name, encoding enc);
