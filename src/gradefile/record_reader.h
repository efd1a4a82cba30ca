// The reading of a grade file: its records, one after another, from a text
// handed over in pieces, and the line of the first record that cannot be
// read. The scanner finds each record; the reader feeds it the pieces, keeps
// what it finds and counts the lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "book/student_table.h"
#include "text/encoding.h"

namespace zado {

// What a grade file's bytes say of its own form: the encoding of its names,
// and whether it starts with the UTF-8 byte-order mark, which a rewrite
// writes again.
struct file_form {
  encoding names = encoding::utf8;
  bool byte_order_mark = false;
  bool names_valid = true;  // every name read is known to be characters of `names`
};

// What reading a grade file came to.
struct loaded {
  bool opened = false;       // false: the file could not be opened or read
  std::size_t bad_line = 0;  // line where the first unreadable record begins; 0 when all was read
  // The bytes that stand at the start of that record, up to white space, at
  // most kBadStartBytes of them, as they are in the file.
  std::string bad_start;
  // The encoding `bad_start` is in: the names' where the names read decide
  // it, else as its own bytes decide it by the same rules.
  encoding bad_start_in = encoding::utf8;
  bool cut_short = false;  // the last record lacks its score, or its name and score
  bool busy = false;       // another copy held the file for writing too long; nothing read
  bool utf16 = false;      // the file starts with a UTF-16 byte-order mark; nothing read
  bool held = false;       // another program holds the file open (Windows); nothing read
  file_form form;          // as the names read decide it; the console's encoding when none tells
  std::size_t lines = 0;   // the line ends in the text read, up to its end or to the damage
  // The last bytes of the file read, up to kTailBytes (load only): what a
  // later look at the file compares to tell whether it only grew since.
  std::string tail;
  bool whole() const { return opened && bad_line == 0 && !utf16; }
};

// The most bytes of `tail`.
inline constexpr std::size_t kTailBytes = 64;

// The most bytes of `bad_start`: 16 characters of 4 bytes, the longest.
inline constexpr std::size_t kBadStartBytes = 64;

// The byte with which DOS editors end a text (Ctrl-Z). Followed by nothing
// but white space it is the end of the file, not a record; anywhere else it
// is a control byte like any other.
inline constexpr char kEndOfText = '\x1A';

// Where `bytes`, the last bytes of a text, hold its DOS end of text: returns
// the index of a kEndOfText followed only by white space; bytes.size() where
// all of them are white space (an end of text may stand before them); npos
// where the last byte that is not white space is any other.
std::size_t dos_end_of_text(std::string_view bytes);

// The next bytes of a text: puts up to `room` of them at `to` and returns how
// many it put there; 0 at the end of the text (or where it cannot be read).
using byte_source = std::function<std::size_t(char* to, std::size_t room)>;

// Reads the records of the text that `source` gives into `into`, replacing
// its contents (the room made in it is kept). A UTF-8 byte-order mark at the
// very start is no part of the records. The names read decide the file's
// form as encoding_detector does, `console` being the console's encoding.
// The text is held a piece of
// `piece` bytes at a time, twice as many each time a record does not fit, so
// that a record of any length is held whole. Reading stops before a record
// whose number or score is not a finite number, or whose name holds a
// control byte, and the result tells the line where that record begins and
// what stands there; "\r\n", "\n" and a lone "\r" each end a line. Where the
// record before it took its score from a later line than its name, and that
// score, read as a number, begins a record that reads whole (not cut short)
// with the text after it, that record took the next record's number for its
// missing score: reading stops before it instead, and tells its line;
// otherwise it stands, as a record written a field a line. Where the names
// turn out UTF-8, a record whose name holds a C1 control character
// (U+0080-U+009F) is unreadable too. A byte-order mark where a record begins
// is no part of it. A last record cut short keeps
// zero and empty fields. The text ends at a kEndOfText followed only by white
// space. A text that starts with a UTF-16 byte-order mark is not read.
loaded read_pieces(const byte_source& source, std::size_t piece, student_table& into,
                   encoding console);

// How many bytes of [first, last) are `c`. Counted in blocks short enough
// for a count in one byte, which the compiler turns into vector code.
std::size_t count_bytes(const char* first, const char* last, char c);

// Reads the records of `text` into `into`, replacing its contents, as
// read_pieces reads them; the names are copied into the table.
loaded read_grades(std::string_view text, student_table& into, encoding console);

}  // namespace zado
