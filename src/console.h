// The console the dialogue talks to: where answers come from, where texts go,
// the encoding they go in, and how the screen is blanked. The program makes
// one for its standard streams; tests make their own around string streams.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "encoding.h"

struct console {
  std::istream& in;
  std::ostream& out;
  encoding enc = encoding::utf8;
  // Blanks the screen; does nothing where there is no screen to blank.
  std::function<void()> clear = [] {};

  // The UTF-8 text `t` in the console's encoding, for texts printed often.
  std::string text(std::string_view t) const;
  // Prints the UTF-8 text `t` in the console's encoding.
  void say(std::string_view t);
};

// How the screen of the process's own console is blanked: on Windows by the
// command interpreter's "cls"; elsewhere by the terminal's clear sequence,
// written only when `out` goes to a terminal.
std::function<void()> screen_clearer(std::ostream& out);
