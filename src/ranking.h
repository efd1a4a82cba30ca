// The ranking's order: higher scores first, and students of equal score in
// the order that the grade book's exchange sort leaves them in, found in
// O(n log n) time without carrying the exchanges out.
#pragma once

#include <vector>

#include "gradefile.h"

// Puts `table` in ranked order: the order in which the grade book's exchange
// sort leaves it, higher scores first and equal scores as that sort moves them.
void rank_sort(std::vector<student>& table);
