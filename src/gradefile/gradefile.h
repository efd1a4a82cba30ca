// The grade file "a.txt" in the current directory: one student per line, in
// the order they were entered, each as number, name and score separated by
// white space. The commands load the whole file into the table `s`, and
// write it back with `save` or add to it with an `appender`. Copies of the
// program may share the file: every open of it happens under the lock of
// filelock.h, held only for the read or write itself. Every call of the
// system goes through an env (platform/env.h): the system's own unless
// another is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "book/student_table.h"
#include "gradefile/record_reader.h"
#include "platform/env.h"
#include "platform/filelock.h"

namespace zado {

class file_reader;  // gradefile/journal.h

// The students of the last load, in file order, with their names, kept in
// the bytes of the file.
extern student_table s;

// Empties `s` and gives back all the memory it holds, as after memory ran
// out in a command.
void free_table();

// The grade file's name, in the current directory.
inline constexpr const char* kGradeFile = "a.txt";

// What a load or a check of the grade file came to.
enum class load_status {
  whole,       // every record was read
  damaged,     // the records up to the first unreadable one were read (see `damage`)
  utf16,       // an editor saved the file as UTF-16 ("Unicode"); nothing was read
  not_opened,  // the file is missing, no regular file, or cannot be read; nothing was read
  busy,        // another copy held the file for writing too long; nothing was read
  held,        // another program holds the file open (Windows); nothing was read
};

// The first record of a grade file that cannot be read.
struct damaged_record {
  std::size_t line = 0;  // the line where it begins
  // The bytes that stand at its start, up to white space, at most
  // kBadStartBytes of them, as they are in the file.
  std::string start;
  encoding start_in = encoding::utf8;  // the encoding `start` is in
};

// The grade file as a load or a check read it, its students in `s`.
struct grade_book {
  load_status status = load_status::not_opened;
  bool cut_short = false;  // the last record read lacks its score, or its name and score
  damaged_record damage;   // where `status` is damaged
  // The form of the file: the encoding of its names, and whether a rewrite
  // starts with the byte-order mark; the console's encoding and no mark
  // where nothing was read.
  file_form form;
  file_stamp stamp;  // the file read; not known where nothing was read
  // The line ends in the text read and its last bytes (kTailBytes), for an
  // appender to tell later whether the file only grew since.
  std::size_t lines = 0;
  std::string tail;
  bool whole() const { return status == load_status::whole; }
};

// Loads the whole grade file into `s`, its records as read_pieces reads them,
// under the shared lock, the names deciding its form at a console in
// `console`. Where nothing can be read (the status tells why), `s` is left
// empty.
grade_book load(encoding console, env& fs = env::standard());

// Loads as above under the exclusive lock `exclusive` this process already
// holds, taking no lock of its own.
grade_book load(encoding console, const file_lock& exclusive, env& fs = env::standard());

// Reads the whole grade file as load does, and tells the same, but keeps no
// student: `s` is left empty. For a command that only has to know that the
// file is whole, and its form, before it adds to it.
grade_book check(encoding console, env& fs = env::standard());

// Appends the line of `st` in the appending form "%.0lf  %-4s  %.1f\n".
void append_appending_line(std::string& out, const student& st);

// Appends the line of `st` in the rewriting form "%.0lf  %s  %.1f\n".
void append_rewriting_line(std::string& out, const student& st);

// What a rewrite of the grade file came to.
enum class saved {
  ok,          // the file holds what was written
  not_opened,  // the file (or the new file) could not be opened; the file is untouched
  failed,      // writing or replacing failed; the file is as it was before
  damaged,     // writing in place without a journal failed, and so did putting it back
  busy,        // another copy held the lock too long; nothing was written
  held,        // another program holds the file open (Windows); nothing was written
  changed,     // (save_score) the student is no longer there as loaded; nothing was written
};

// Rewrites the grade file with the students of `s`, in table order, in the
// rewriting form, each name's bytes as loaded, after the byte-order mark
// where `form` has it, under the exclusive lock. The new contents are written to a
// file of a name no other copy takes, beside the file, given the file's owner,
// group, permissions, ACL and extended attributes, and put in its place in
// one step; where the new file cannot be given all of that, or the file has
// other links, the file is written in place under a rollback journal (see
// journal.h). Either way the file holds all of its old contents or all of
// its new ones, but for `damaged`: a write in place where no journal could be
// made (a read-only directory) that failed, where the old bytes, held in
// memory, could not be written back either.
saved save(const file_form& form = file_form{}, env& fs = env::standard());

// Rewrites the grade file as above under the exclusive lock `exclusive` this
// process already holds, taking no lock of its own.
saved save(const file_form& form, const file_lock& exclusive, env& fs = env::standard());

// Whether a change could be saved to the grade file.
enum class may_save {
  yes,
  no,    // the file is not writable, or read-only, or no journal can be made for a write in place
  held,  // another program holds it open (Windows)
};

// Whether a change could be saved to the grade file as it is now, checked
// before the change's first question.
may_save may_change(env& fs = env::standard());

// Gives the student at `at` the score `score` in the grade file as it is now:
// under the exclusive lock, which it hands to the load and the save it runs,
// loads the file again into `s` (as load does at a console in `console`, so
// its form too), and only when it
// reads whole and still holds `was` at `at` (same number, name and score)
// sets the score there and saves. Students added or changed meanwhile by
// other copies are kept; `changed` when `was` is no longer there as it was.
saved save_score(std::size_t at, const student& was, float score, encoding console,
                 env& fs = env::standard());

// The first student in `s` whose number equals `key` exactly.
std::optional<std::size_t> findnum(double key);

// The first student in `s` whose name equals `key` byte for byte.
std::optional<std::size_t> findname(std::string_view key);

// What an appender's open came to.
enum class entry_opened {
  ok,
  not_opened,  // the file cannot be made or appended to
  busy,        // another copy held the lock too long
  held,        // another program holds the file open (Windows)
};

// What an append of a student came to; but for ok, nothing was written.
enum class appended {
  ok,          // the student is in the file
  failed,      // the write failed; the file is cut back to what it held before
  busy,        // another copy held the lock too long
  held,        // another program holds the file open (Windows)
  utf16,       // an editor saved the file as UTF-16 since it was seen
  unstorable,  // the name holds a character the file's encoding lacks
  cut_short,   // the file's last record is now cut short
  unreadable,  // a record of the file now cannot be read (see damage())
};

// Adds students to the end of the grade file, creating it when it is missing.
// Every student reaches the file as soon as it is appended. Nothing is held
// open between students: each is appended to the file as it is then, its
// name typed at a console in `console` and stored in the file's encoding as
// the file is then.
class appender {
 public:
  // An appender that knows nothing of the file: its first append reads it.
  explicit appender(encoding console, env& fs = env::standard()) : fs_(fs), console_(console) {}
  // The same, knowing the file as a load or check read it: its form at its
  // stamp, so that, while no other copy writes the file, no append has to
  // read the file again to learn the encoding of its names; and, where it
  // read whole with no record cut short, that it need not be read again.
  appender(encoding console, const grade_book& file, env& fs = env::standard())
      : fs_(fs), console_(console), form_(file.form), stamp_(file.stamp) {
    seen(file);
  }
  // Creates the grade file when it is missing and checks that it can be
  // appended to, under the exclusive lock.
  entry_opened open();
  // Under the exclusive lock, decides the file's encoding from its bytes
  // (a name of ASCII alone needs none, and a file of the stamp last seen
  // keeps the encoding it had), opens the grade file for appending,
  // writes `st` with its name in that encoding in the appending form (after
  // a line end when the file does not end with one), flushes and closes it.
  // unstorable when the encoding lacks a character of the name; utf16 when
  // the file is now saved as UTF-16; failed when
  // the write failed, and then the file is cut back to what it held before.
  // Before it writes, it makes sure that the file as it is now reads whole
  // with no record cut short (reading only what was added where the file
  // only grew since this appender last saw it): cut_short or unreadable
  // (told by damage()) when not, and nothing is written.
  appended append(const student& st);

  // The damaged record that the last append found: its line and start, and
  // the encoding its start is shown in.
  const damaged_record& damage() const { return damage_; }

 private:
  // Takes the file that the last load read as seen, where it read whole.
  void seen(const grade_book& file);
  // Whether the grade file as it is now reads whole, with no record cut short.
  appended check_now();
  // True when the file open as `in`, of the stamp `now`, only grew since it
  // was last seen whole: its last bytes then are still there.
  bool only_grew(file_reader& in, const file_stamp& now) const;
  // Stores the typed `name` in the file's encoding as the file is now;
  // unstorable where that encoding lacks one of its characters.
  appended in_files_encoding(std::string& name);
  // Appends `line` to the grade file, of `before` bytes (none where it was
  // missing), in one write; failed where it cannot, and then the file is cut
  // back to its `before` bytes.
  appended write_line(const std::string& line, std::optional<std::uintmax_t> before);
  // Takes the file as seen after `line` was appended to its `before` bytes.
  void note_appended(const std::string& line, std::uintmax_t before);

  env& fs_;
  encoding console_;
  file_form form_;    // the encoding of the names in the file of stamp_
  file_stamp stamp_;  // the file as this appender or the last load last saw it
  // The file as last seen reading whole, with no record cut short: its
  // stamp, its line ends and its last bytes.
  file_stamp checked_;
  std::size_t checked_lines_ = 0;
  std::string checked_tail_;
  damaged_record damage_;
};

}  // namespace zado
