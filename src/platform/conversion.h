// The one converter between the grade book's encodings. The program's texts
// are written in UTF-8; at start the program decides once which encoding the
// console expects and converts every text it prints to it. The names keep the
// grade file's encoding and are converted at the console's edge only: from
// the file's to the console's when shown, from the console's to the file's
// when typed. Where the two agree nothing is converted at all.
//
// GBK is the console's GBK (code page 936) where bytes go to a console, and
// GB18030, GBK's superset, for the grade file and for every byte read, where
// the platform converts it (iconv; on Windows code page 54936 where
// IsValidCodePage reports it, else 936). What is shared stands here and in
// conversion.cpp; the platform's own step is in posix_conversion.cpp or
// windows_conversion.cpp, the one the build chooses. The console's encoding
// is the console's (platform/console_device.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/encoding.h"

namespace zado {

// `text`, in `from`, as a console in `to` shows it: a character that `to`
// cannot hold becomes '?', and so does each byte that is no character of
// `from` (also where the two agree), so that no broken byte reaches the screen.
std::string convert(std::string_view text, encoding from, encoding to);

// The UTF-8 program text `utf8` converted to `to`, as convert does.
std::string convert(std::string_view utf8, encoding to);

// The bytes that show `name`, kept in the grade file's encoding `file`, at a
// console in `console`: `name` itself when the two agree and `valid` (the
// file's names are known to be characters of `file`: nothing converted),
// else its conversion, kept in `scratch`.
inline std::string_view shown_name(std::string_view name, encoding file, encoding console,
                                   bool valid, std::string& scratch) {
  if (file == console && valid) {
    return name;
  }
  scratch = convert(name, file, console);
  return scratch;
}

// `typed`, typed at a console in `console`, converted to the grade file's
// encoding `file`; nullopt when it holds a character that `file` cannot hold
// (or bytes that are no character of `console`), so that it is refused as a
// name and, as a name to look for, finds nobody.
std::optional<std::string> typed_for_file(std::string_view typed, encoding console, encoding file);

// Makes the name `typed` at a console in `console` the bytes of the grade
// file's encoding `file`, in place; false (and `typed` unchanged) where
// typed_for_file gives nullopt. Nothing is converted when the two agree.
inline bool store_typed(std::string& typed, encoding console, encoding file) {
  if (console == file) {
    return true;
  }
  std::optional<std::string> stored = typed_for_file(typed, console, file);
  if (!stored) {
    return false;
  }
  typed = std::move(*stored);
  return true;
}

}  // namespace zado
