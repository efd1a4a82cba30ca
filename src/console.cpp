/*
 * Ties the answer stream to the screen's output for the console's lifetime, so reading an answer
 * first flushes the prompt, and picks how the screen is blanked.
 */
#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zado {

console::console(std::istream& answers, std::ostream& screen, encoding expected,
                 std::function<void()> blank)
    : in(answers),
      enc(expected),
      out(screen, expected),
      clear(out, std::move(blank)),
      untied_(answers.tie(&out.flushing_stream())) {}

console::~console() {
  out.flush();
  // The answer stream outlives `out`, so its earlier tie is put back before `out` is destroyed.
  in.tie(untied_);
}

std::function<void()> screen_clearer(std::ostream& out) {
#ifdef _WIN32
  return [&out] {
    // "cls" runs in another process; text still buffered here would appear after the blanking.
    out.flush();
    std::fflush(stdout);
    std::system("cls");
  };
#else
  if (isatty(STDOUT_FILENO) == 0) {
    return [] {};
  }
  // Cursor home, erase the screen, erase what scrolled off it.
  return [&out] { out << "\x1b[H\x1b[2J\x1b[3J"; };
#endif
}

}  // namespace zado
