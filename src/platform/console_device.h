// The process's own standard console, as the dialogue uses it: the stream
// the answers are read from, the stream everything is printed to, the
// encoding the console expects, and how its screen is blanked. One
// implementation for POSIX systems (posix_console.cpp: the locale, a
// terminal's clear sequence) and one for Windows (windows_console.cpp: the
// console's code page, its text through UTF-16, its screen buffer); the
// build chooses one. Tests do without it: they give the dialogue string
// streams and a blanking of their own.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>

#include "text/encoding.h"

namespace zado {

// The encoding of this process's console. On POSIX systems: the character set
// of the locale (GBK or GB18030 give gbk; UTF-8, C and POSIX give utf8). On
// Windows: the console's output code page, or the system's ANSI code page
// where there is no console, as encoding_for_code_page decides. Never fails:
// where nothing tells, utf8.
encoding console_encoding();

class console_device {
 public:
  // Takes the process's standard input and output for the dialogue, once a
  // process: the C++ streams no longer kept in step with C's stdio, the
  // console's encoding decided, and on Windows, where a stream is a real
  // console, its text crossing as UTF-16 (redirected, as bytes). On POSIX
  // systems a write past the file-size limit then fails, and is told,
  // instead of ending the program in the middle of a line. Never fails: what
  // cannot be set up stays as the C runtime has it.
  console_device();
  console_device(const console_device&) = delete;
  console_device& operator=(const console_device&) = delete;
  // Flushes the output and gives the streams back as they were.
  ~console_device();

  // Where the answers come from (standard input).
  std::istream& in();
  // Where everything is printed (standard output), in enc().
  std::ostream& out();
  // The encoding the console expects, as console_encoding gave it.
  encoding enc() const { return enc_; }
  // How the screen is blanked, after everything printed to out() so far: on
  // Windows by flushing out(), then filling the console's screen buffer with
  // blanks and putting the cursor home, as "cls" does; elsewhere by writing
  // the terminal's clear sequence to out(). Where standard output is no
  // console or terminal (a file, a pipe), a function that does nothing.
  std::function<void()> blanking();

 private:
  // What the platform keeps while the device lives (on Windows the
  // console's UTF-16 streams); none on POSIX systems.
  struct held;
  encoding enc_;
  std::unique_ptr<held> held_;
};

}  // namespace zado
