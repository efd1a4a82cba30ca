// The grade book's front end: the menu screen, the dispatch of the option
// chosen there, and the question whether to go back to the menu or quit.
#pragma once

#include <optional>

#include "dialogue/console.h"

namespace zado {

// Draws the menu on a cleared screen and reads an option; nullopt when the
// answer is not a whole number. Throws input_ended at end of input.
std::optional<int> fun(console& c);

// Carries out `option` and every option chosen after it, until the user
// quits (option 7, or any answer but 1 to the return question).
void choose(console& c, std::optional<int> option);

// The whole dialogue, from the first menu to the end; ends quietly when
// the input runs out. Returns the exit status, which is always 0.
int run(console& c);

}  // namespace zado
