// The console the dialogue talks to: where answers come from, the writer
// that everything printed goes through, the encoding the console expects,
// and how the screen is blanked. The program makes one for its standard
// console (platform/console_device.h); tests make their own around string
// streams.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

#include "dialogue/converting_writer.h"
#include "text/encoding.h"

namespace zado {

// The blanking of the screen. It is given the platform's way of blanking it
// (tests give their own); called, it first puts everything written so far on
// the screen, so that nothing printed before the blanking shows after it.
class screen_blanking {
 public:
  screen_blanking(converting_writer& out, std::function<void()> blank)
      : out_(out), blank_(std::move(blank)) {}
  // Blanks the screen with `blank` from now on.
  screen_blanking& operator=(std::function<void()> blank) {
    blank_ = std::move(blank);
    return *this;
  }
  // Flushes the writer, then blanks the screen.
  void operator()() {
    out_.flush();
    blank_();
  }

 private:
  converting_writer& out_;
  std::function<void()> blank_;
};

class console {
 public:
  // A console reading answers from `in` and printing to `out` in `enc`,
  // whose screen `clear` blanks (by default it does nothing, for consoles
  // without a screen). `in` is tied to the writer while the console lives.
  console(
      std::istream& in, std::ostream& out, encoding enc = encoding::utf8,
      std::function<void()> clear = [] {});
  console(const console&) = delete;
  console& operator=(const console&) = delete;
  // Flushes the writer and unties `in` from it again.
  ~console();

  // The answers typed. Every read first flushes `out` (the stream is tied to
  // it), so a prompt is on the screen before the program waits for its answer.
  std::istream& in;
  const encoding enc;
  // Everything the dialogue prints goes through it.
  converting_writer out;
  // Blanks the screen, after flushing `out`.
  screen_blanking clear;

  // Prints the program's own UTF-8 text `t` in the console's encoding.
  void say(std::string_view t) { out.text(t); }

 private:
  std::ostream* untied_;  // what `in` was tied to before
};

}  // namespace zado
