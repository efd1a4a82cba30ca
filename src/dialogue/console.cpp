#include "dialogue/console.h"

#include <ostream>
#include <utility>

#ifdef _WIN32
#include "platform/winapi.h"
#include "platform/windows_console.h"
#else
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
  in.tie(untied_);
}

std::function<void()> screen_clearer(std::ostream& out) {
#ifdef _WIN32
  // As the command interpreter's "cls" does it, with no process started:
  // every cell of the screen buffer blank in the attributes text is written
  // in, and the cursor home.
  void* const handle = winapi::GetStdHandle(winapi::kStdOutputHandle);
  if (!is_console(handle)) {
    return [] {};
  }
  return [&out, handle] {
    out.flush();
    winapi::screen_buffer_info info;
    if (winapi::GetConsoleScreenBufferInfo(handle, &info) == 0 || info.size.x <= 0 ||
        info.size.y <= 0) {
      return;
    }
    const unsigned long cells =
        static_cast<unsigned long>(info.size.x) * static_cast<unsigned long>(info.size.y);
    const winapi::coord home;
    unsigned long written = 0;
    winapi::FillConsoleOutputCharacterW(handle, L' ', cells, home, &written);
    winapi::FillConsoleOutputAttribute(handle, info.attributes, cells, home, &written);
    winapi::SetConsoleCursorPosition(handle, home);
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
