// The ranking's order: higher scores first, and students of equal score in
// the order that the grade book's exchange sort leaves them in, found in
// O(n log n) time without carrying the exchanges out.
#pragma once

#include <cstdint>
#include <vector>

#include "gradefile.h"

namespace zado {

// The positions in `table` of its students in ranked order: the order in
// which the grade book's exchange sort would leave them, higher scores first
// and equal scores as that sort moves them (0 and -0 are equal). The table
// itself is not moved. Its scores are numbers, never NaN: a load refuses a
// record whose score is not a finite number, and so does the entry.
std::vector<std::uint32_t> rank_order(const std::vector<student>& table);

}  // namespace zado
