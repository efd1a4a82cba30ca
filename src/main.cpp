// The grade book's entry: the dialogue on the process's own console.
#include <iostream>

#include "console.h"
#include "encoding.h"
#include "student_zado.h"

int main() {
  std::ios::sync_with_stdio(false);
  console c{std::cin, std::cout, console_encoding(), screen_clearer(std::cout)};
  return run(c);
}
