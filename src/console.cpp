#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#ifndef _WIN32
#include <unistd.h>
#endif

std::string console::text(std::string_view t) const {
  return convert(t, enc);
}

void console::say(std::string_view t) {
  if (enc == encoding::utf8) {
    out << t;
  } else {
    out << convert(t, enc);
  }
}

std::function<void()> screen_clearer(std::ostream& out) {
#ifdef _WIN32
  return [&out] {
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
