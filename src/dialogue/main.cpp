// The grade book's entry: the dialogue on the process's own console.
#include <csignal>
#include <iostream>

#include "dialogue/console.h"
#include "dialogue/student_zado.h"
#include "platform/conversion.h"
#include "text/encoding.h"
#ifdef _WIN32
#include "platform/windows_console.h"
#endif

int main() {
#ifdef SIGXFSZ
  // A write past the file-size limit then fails, and is told, instead of
  // ending the program in the middle of a line.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  const zado::encoding enc = zado::console_encoding();
#ifdef _WIN32
  // At a real console the text crosses as UTF-16; redirected, as bytes.
  const zado::console_streams streams(std::cin, std::cout, enc);
#endif
  zado::console c{std::cin, std::cout, enc, zado::screen_clearer(std::cout)};
  return zado::run(c);
}
