// The process's standard console on POSIX systems: the standard streams as
// they are, the locale's character set, a terminal's clear sequence.
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <langinfo.h>
#include <unistd.h>

#include "platform/console_device.h"

namespace zado {

namespace {

// True when the locale that LC_ALL, LC_CTYPE or LANG names (the first set
// of them, as setlocale takes it) can only give UTF-8: C or POSIX, or a name
// whose character set is UTF-8, which gives UTF-8 where the locale exists
// and the default UTF-8 where it does not. Telling that from the name saves
// the start of every run the loading of the locale (a few hundred
// microseconds, more than the rest of a small command).
bool surely_utf8_locale() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') {
      break;
    }
    name = nullptr;
  }
  const std::string_view locale = name == nullptr ? "C" : name;
  if (locale == "C" || locale == "POSIX") {
    return true;
  }
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  const std::string_view set = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  return names_utf8(set);
}

}  // namespace

encoding console_encoding() {
  if (surely_utf8_locale()) {
    return encoding::utf8;
  }
  // Read the locale's character set without leaving the process in that locale:
  // everything else (number formats above all) stays in the "C" locale.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  encoding found = encoding::utf8;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    found = encoding_for_charset(nl_langinfo(CODESET));
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return found;
}

struct console_device::held {};

console_device::console_device() {
  // A write past the file-size limit then fails, and is told, instead of
  // ending the program in the middle of a line.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  enc_ = console_encoding();
}

console_device::~console_device() = default;

std::istream& console_device::in() {
  return std::cin;
}

std::ostream& console_device::out() {
  return std::cout;
}

std::function<void()> console_device::blanking() {
  if (isatty(STDOUT_FILENO) == 0) {
    return [] {};
  }
  // Cursor home, erase the screen, erase what scrolled off it.
  return [] { std::cout << "\x1b[H\x1b[2J\x1b[3J"; };
}

}  // namespace zado
