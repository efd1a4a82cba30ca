// The grade files of the benchmarks: realistic, and the same for the same
// number of students. Numbers such as 2023010001 in class order, mostly
// Chinese names of two or three characters and some Latin ones, scores with
// one decimal around a class average. The first third is in the rewriting
// form (as after a change of score), the rest in the appending form.
#pragma once

#include <string>

// The text of a grade file of `count` students.
std::string grades_text(long count);
