// The grade book's standard streams at a real Windows console: text goes out
// through WriteConsoleW and comes in through ReadConsoleW, as UTF-16, so
// Chinese shows and types right whatever the console's code page. Inside the
// program the streams carry bytes in the console's encoding (console_encoding:
// UTF-8 at code page 65001, GBK at any other), so the names of a new file and
// every comparison stay as they are where the streams are redirected; only
// the screen goes through UTF-16. Redirected to a pipe or a file, the streams
// are left to the C runtime's bytes. Windows only: what console_device
// (windows_console.cpp) holds on Windows.
#pragma once

#ifdef _WIN32

#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "text/encoding.h"
#include "text/utf16.h"

namespace zado {

// Output to the console behind `handle`: bytes in `enc` in, UTF-16 out, a
// character cut at the end of the buffer carried to the next write. A
// failed write drops its text; the stream goes on.
class console_output : public std::streambuf {
 public:
  console_output(void* handle, encoding enc);
  ~console_output() override;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes the whole characters in the buffer and keeps the rest; with
  // `all`, the rest too.
  void write_out(bool all);

  void* handle_;
  encoding enc_;
  char buffer_[1 << 12];
};

// Input from the console behind `handle`: UTF-16 lines in, bytes in `enc`
// out; a character that `enc` lacks becomes kNoCharacter, so that it is
// refused wherever it is read. A line that begins with Ctrl-Z ends the input.
class console_input : public std::streambuf {
 public:
  console_input(void* handle, encoding enc);

 protected:
  int_type underflow() override;

 private:
  void* handle_;
  encoding enc_;
  console_lines lines_;
  std::u16string carried_;  // a high surrogate the next read completes
  std::string bytes_;
};

// While it lives, `in` reads from the console when standard input is one,
// and `out` writes to the console when standard output is one, each through
// the classes above, carrying bytes in `enc`; streams redirected stay as they
// are. The streams' own buffers are put back (after a flush) when it goes.
class console_streams {
 public:
  console_streams(std::istream& in, std::ostream& out, encoding enc);
  console_streams(const console_streams&) = delete;
  console_streams& operator=(const console_streams&) = delete;
  ~console_streams();

 private:
  std::istream& in_;
  std::ostream& out_;
  std::streambuf* in_before_ = nullptr;
  std::streambuf* out_before_ = nullptr;
  std::unique_ptr<console_input> input_;
  std::unique_ptr<console_output> output_;
};

// True when `handle` is a console, not a file or a pipe.
bool is_console(void* handle);

}  // namespace zado

#endif
