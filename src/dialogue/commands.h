// The six commands of the menu. Each starts from nothing but the grade file,
// talks to the user through `c`, and has put every change in the file and
// everything it printed on the screen by the time it returns. Failures are told to the user in one
// line; none is thrown, but for input_ended when the user's input runs out.
#pragma once

#include <vector>

#include "book/ranking.h"
#include "dialogue/console.h"
#include "gradefile/gradefile.h"

namespace zado {

// Asks for students until the number 0 and appends each to the grade file as
// soon as it is complete; creates the file when it is missing.
void input(console& c);

// Lists every student of the grade file, in file order.
void output(console& c);

// Changes the score of the first student found by number or by name, and
// rewrites the grade file; refuses when the file did not load whole.
void modify(console& c);

// Shows the first student found by number or by name.
void lookat(console& c);

// Shows the students in four score bands: 90 and above, 80 to 90, 60 to 80
// and below 60, each in file order.
void section(console& c);

// Ranks the students by score, best first, with the highest and lowest
// score, the pass rate and the average. The grade file is not changed.
void rank(console& c);

}  // namespace zado
