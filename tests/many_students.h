// A class of many students for the tests of what the commands print, and the
// line printf prints for one of them, to hold the program's lines against.
// The names cross the borders of the writer's pieces: short names that get
// fill, one name longer than a piece; a few numbers lie beyond the fast ways
// of writing them (1e20, 12.6, -3).
#pragma once

#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "book/student_table.h"

namespace zado {

// Fills `table` with 6000 students whose names are kept in `names`, which
// must outlive the table's views of them.
inline void make_many_students(std::vector<student>& table, std::deque<std::string>& names) {
  std::mt19937 gen(7);
  for (int k = 0; k < 6000; ++k) {
    student st;
    st.num = k == 17 ? 1e20 : k == 18 ? 12.6 : k == 19 ? -3 : 2023010001.0 + k;
    st.name =
        names.emplace_back(k == 2500 ? std::string(70000, 'n')
                                     : std::string(1 + gen() % 7, static_cast<char>('a' + k % 26)));
    st.score = static_cast<float>(static_cast<int>(gen() % 1200) - 100) / 10;
    table.push_back(st);
  }
}

// A line as printf prints `pattern` with the number, name and score.
inline std::string printf_line(const char* pattern, double num, std::string_view name,
                               double score) {
  const std::string bytes(name);
  std::vector<char> line(bytes.size() + 512);
  const int size = std::snprintf(line.data(), line.size(), pattern, num, bytes.c_str(), score);
  return std::string(line.data(), static_cast<std::size_t>(size));
}

}  // namespace zado
