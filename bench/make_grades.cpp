// Writes the benchmarks' grade file of N students (grades.h) to standard
// output.
//
//   make_grades N > a.txt
#include <cstdio>
#include <cstdlib>
#include <string>

#include "grades.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_grades N > a.txt\n");
    return 2;
  }
  const std::string text = grades_text(std::strtol(argv[1], nullptr, 10));
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
