#include "gradefile/gradefile.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "gradefile/file_encoding.h"
#include "gradefile/journal.h"
#include "gradefile/record_reader.h"
#include "platform/conversion.h"
#include "text/characters.h"
#include "text/encoding.h"
#include "text/numbers.h"

namespace zado {

student_table s;

namespace fs = std::filesystem;

void free_table() {
  s = student_table();
}

namespace {

// The stamp of the grade file as it is now; not known where it cannot be told.
file_stamp stamp_now(env& fs) {
  file_stamp st;
  if (fs.stamp(kGradeFile, st) != io_status::ok) {
    return {};
  }
  return st;
}

// The pieces the grade file is read in, and looked at for its encoding in.
constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kCountPiece = 1 << 16;

// True when the grade file is missing or a regular file (directly or through
// links). Anything else (a directory, a pipe, a device) is never opened: a
// pipe would block the open and a device could be read without end.
bool missing_or_regular(env& fs) {
  file_identity id;
  const io_status st = fs.identity(kGradeFile, true, id);
  return st == io_status::not_found || (st == io_status::ok && id.regular);
}

// The directory of the file `file`.
fs::path directory_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Where the text of the file `in`, of `size` bytes, ends: at its DOS end of
// text (dos_end_of_text), else at `size`. Read from the end backwards, a
// block at a time, up to the first byte that is not white space.
std::uintmax_t text_end(env_file& in, std::uintmax_t size) {
  constexpr std::size_t kBlock = 4096;
  char block[kBlock];
  std::uintmax_t from = size;  // the bytes from here on are white space
  while (from > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(from, kBlock));
    std::size_t got = 0;
    if (in.read_at(from - n, block, n, got) != io_status::ok || got != n) {
      return size;
    }
    from -= n;
    const std::size_t end = dos_end_of_text(std::string_view(block, n));
    if (end != n) {
      return end != std::string_view::npos ? from + end : size;
    }
  }
  return size;
}

// The last bytes of the file `in`, up to `size` and kTailBytes; empty where
// they cannot be read.
std::string tail_of(file_reader& in, std::uintmax_t size) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(size, kTailBytes));
  const std::uint64_t end = in.size();
  std::string tail(n, '\0');
  if (n == 0 || n > end || !in.read_exact(end - n, tail.data(), n)) {
    return {};
  }
  return tail;
}

void append_line(std::string& out, const student& st, std::size_t name_width) {
  append_fixed(out, st.num, 0);
  out += "  ";
  out += st.name;
  if (st.name.size() < name_width) {
    out.append(name_width - st.name.size(), ' ');
  }
  out += "  ";
  append_fixed(out, st.score, 1);
  out += '\n';
}

// Opens the grade file to be read whole, after rolling back what a copy
// killed while writing it in place left (under the exclusive lock), under
// the shared lock, which `lock` then holds; where `held` is given, that
// exclusive lock covers both. Tells in `none` why it cannot be read (busy,
// held); false then. The stamp of the file as opened in `stamp`.
bool open_to_load(env& fs, const file_lock* held, std::optional<file_lock>& lock, file_reader& in,
                  file_stamp& stamp, grade_book& none) {
  const fs::path target = link_target(fs, kGradeFile);
  if (journal_left(fs, target)) {
    if (held != nullptr) {
      roll_back_journal(fs, target);
    } else if (const file_lock writing = file_lock::take(fs, kGradeFile, lock_kind::exclusive);
               !writing.timed_out()) {
      roll_back_journal(fs, target);
    }
  }
  // Another copy's write is seen whole or not at all.
  if (held == nullptr) {
    lock.emplace(file_lock::take(fs, kGradeFile, lock_kind::shared));
    if (lock->timed_out()) {
      none.status = load_status::busy;
      return false;
    }
  }
  stamp = stamp_now(fs);
  const io_status opened = in.open(fs, target);
  none.status = opened == io_status::held ? load_status::held : load_status::not_opened;
  return opened == io_status::ok;
}

// Makes room in `s` for the students of a file of `size` bytes, at once.
// The table is made once at its full size: growing it a copy at a time from
// nothing made the listing of 10^6 students 1.17 times as slow, and counting
// the lines first read the file twice. No record is shorter than 5 bytes and
// the white space after it, so the file's size bounds their count: where
// memory reserved and never written costs nothing (POSIX), or the file is
// small, room for that many is made. Windows charges reserved memory: there
// room is made for a student every 16 bytes, fewer than any usual line
// holds, and the table grows only for a file of shorter ones.
void make_room(env& fs, std::uintmax_t size) {
  const std::uintmax_t most =
      size < kPiece || fs.reserving_is_free() ? (size + 1) / 6 + 1 : size / 16 + 1;
  s.reserve(static_cast<std::size_t>(
                std::min<std::uintmax_t>(most, std::numeric_limits<std::size_t>::max() / 64)),
            static_cast<std::size_t>(
                std::min<std::uintmax_t>(size, std::numeric_limits<std::size_t>::max())));
}

// The grade book that `read`, the reading of the file of `stamp`, tells of.
grade_book book_of(loaded& read, const file_stamp& stamp) {
  grade_book book;
  book.status = read.utf16           ? load_status::utf16
                : read.bad_line != 0 ? load_status::damaged
                                     : load_status::whole;
  book.cut_short = read.cut_short;
  book.damage = {read.bad_line, std::move(read.bad_start), read.bad_start_in};
  book.form = read.form;
  book.stamp = stamp;
  book.lines = read.lines;
  book.tail = std::move(read.tail);
  return book;
}

// load, or with `keep` false check; under `held` where it is given.
grade_book read_file(env& fs, encoding console, bool keep, const file_lock* held) {
  s.clear();
  grade_book none;
  none.form.names = console;
  file_identity id;
  if (fs.identity(kGradeFile, true, id) != io_status::ok || !id.regular) {
    return none;
  }
  std::optional<file_lock> lock;
  file_reader in;
  file_stamp stamp;
  if (!open_to_load(fs, held, lock, in, stamp, none)) {
    return none;
  }
  const std::uintmax_t size = stamp.known ? stamp.size : 0;
  if (!keep) {
    s.keep_none();
  } else {
    make_room(fs, size);
  }
  // A file shorter than a piece is read in one piece of its own size.
  const std::size_t piece = static_cast<std::size_t>(std::min<std::uintmax_t>(size + 1, kPiece));
  std::uint64_t at = 0;
  loaded result = read_pieces(
      [&in, &at](char* to, std::size_t room) {
        const std::size_t got = in.read_at(at, to, room);
        at += got;
        return got;
      },
      piece, s, console);
  const bool failed = in.failed();
  result.tail = tail_of(in, stamp.size);
  s.keep_all();
  if (failed) {
    s.clear();
    return none;
  }
  return book_of(result, stamp);
}

}  // namespace

grade_book load(encoding console, env& fs) {
  return read_file(fs, console, true, nullptr);
}

grade_book load(encoding console, const file_lock& exclusive, env& fs) {
  return read_file(fs, console, true, &exclusive);
}

grade_book check(encoding console, env& fs) {
  return read_file(fs, console, false, nullptr);
}

void append_appending_line(std::string& out, const student& st) {
  append_line(out, st, 4);
}

void append_rewriting_line(std::string& out, const student& st) {
  append_line(out, st, 0);
}

namespace {

// The temporary files of a save are named after the file they replace and
// the process that writes them: "a.txt.saving-<process id>-<unique part>".
std::string temporary_prefix(const fs::path& target) {
  return target.filename().string() + ".saving-";
}

// Replacing a file the user may not write would override its protection.
// Where the replacement keeps the file's identity (Windows), the replacement
// itself refuses such a file.
bool may_replace(env& fs, const fs::path& target) {
  return fs.replacing_keeps_identity() || fs.may(target, kMayWrite) == io_status::ok;
}

// True when the temporary file `name` beside `target` was left by a copy that
// was killed while saving. Only called under the exclusive lock, which a
// saving copy holds until its file is renamed or removed; the process named
// in it must also be gone (on Windows a file another copy still writes
// cannot be removed at all).
bool left_by_a_killed_copy(env& fs, const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  std::size_t end = prefix.size();
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') {
    ++end;
  }
  if (end == prefix.size() || end == name.size() || name[end] != '-' || end - prefix.size() > 9) {
    return false;
  }
  return fs.process_gone(std::stol(name.substr(prefix.size(), end - prefix.size())));
}

// Removes the temporary files that killed copies left beside `target`. Only
// files and links are removed (never what a link leads to); anything else of
// that name is the user's and stays. Failure leaves them; they are never in
// the way of a save.
void remove_left_temporaries(env& fs, const fs::path& target) {
  const fs::path dir = directory_of(target);
  const std::string prefix = temporary_prefix(target);
  std::vector<directory_entry> entries;
  fs.list(dir, entries);
  for (const directory_entry& e : entries) {
    if (e.file_or_link && left_by_a_killed_copy(fs, e.name, prefix)) {
      fs.remove(dir / e.name);
    }
  }
}

// Makes a new, empty file beside `target`, of a name that no other copy can
// take (made with exclusive creation), and opens it for writing as `file`;
// its name in `name`. false when it cannot be made.
bool create_temporary(env& fs, const fs::path& target, fs::path& name,
                      std::unique_ptr<env_file>& file) {
  const std::string stem = target.string() + ".saving-" + std::to_string(fs.process_id()) + "-";
  for (int k = 0; k < 1000; ++k) {
    name = stem + std::to_string(k);
    const io_status st = fs.open(name, open_mode::create, file);
    if (st != io_status::exists) {
      return st == io_status::ok;
    }
  }
  return false;
}

// Hands the students of `s` to `put` in the rewriting form, after the
// byte-order mark where `form` has it, in pieces of 64 KiB, so that a large
// table is never held twice; false when `put` failed.
template <typename Put>
bool write_in_pieces(const file_form& form, Put put) {
  bool ok = true;
  std::string text;
  if (form.byte_order_mark) {
    text = kByteOrderMark;
    if (s.empty()) {
      ok = put(std::string_view(text));
    }
  }
  for (std::size_t k = 0; k < s.size() && ok; ++k) {
    append_rewriting_line(text, s[k]);
    if (text.size() >= (1u << 16) || k + 1 == s.size()) {
      ok = put(std::string_view(text));
      text.clear();
    }
  }
  return ok;
}

// Writes the students of `s` into `target` itself (see in_place_writer).
saved save_in_place(env& fs, const file_form& form, const fs::path& target) {
  in_place_writer writer(fs, target);
  if (writer.open() != access_kind::ok) {
    return saved::not_opened;
  }
  bool ok = true;
  try {
    write_in_pieces(form, [&](std::string_view bytes) { return ok = ok && writer.put(bytes); });
  } catch (const std::bad_alloc&) {
    // Memory ran out in the middle of the write: the old contents go back,
    // as after a failed write, and the command tells that memory ran out.
    writer.fail();
    if (!writer.finish() && writer.damaged()) {
      return saved::damaged;
    }
    throw;
  }
  if (writer.finish() && ok) {
    return saved::ok;
  }
  return writer.damaged() ? saved::damaged : saved::failed;
}

// Writes the students of `s` into the new file `file` named `next`, puts it
// on the disk and in the place of `target`.
saved write_and_replace(env& fs, const file_form& form, std::unique_ptr<env_file> file,
                        const fs::path& next, const fs::path& target) {
  bool ok = false;
  try {
    ok = write_in_pieces(
        form, [&](std::string_view bytes) { return file->write(bytes) == io_status::ok; });
  } catch (...) {
    // Memory ran out while the new file was written: it goes again.
    file.reset();
    fs.remove(next);
    throw;
  }
  ok = file->sync() == io_status::ok && ok;
  ok = file->close() == io_status::ok && ok;
  if (!ok) {
    fs.remove(next);
    return saved::failed;
  }
  switch (replace_with(fs, next, target)) {
    case access_kind::ok:
      break;
    case access_kind::held:
      return saved::held;
    case access_kind::not_opened:
      return saved::failed;
  }
  fs.sync_directory(directory_of(target));
  return saved::ok;
}

// save, under the exclusive lock.
saved save_locked(env& fs, const file_form& form) {
  // Where "a.txt" is a symbolic link, the link stays and its target is rewritten.
  const fs::path target = link_target(fs, kGradeFile);
  if (!may_replace(fs, target)) {
    return saved::not_opened;
  }
  roll_back_journal(fs, target);
  // A new file that would not be the user's file, as the old one was, is
  // not put in its place: the file is written in place.
  if (must_write_in_place(fs, target)) {
    return save_in_place(fs, form, target);
  }
  remove_left_temporaries(fs, target);
  fs::path next;
  std::unique_ptr<env_file> file;
  if (!create_temporary(fs, target, next, file)) {
    return save_in_place(fs, form, target);
  }
  if (!give_identity(fs, *file, target)) {
    file.reset();
    fs.remove(next);
    return save_in_place(fs, form, target);
  }
  return write_and_replace(fs, form, std::move(file), next, target);
}

// True when the student at `at` of the table just loaded as `now` is `was`,
// and the table can be written back whole.
bool still_there(const grade_book& now, std::size_t at, const student& was) {
  return now.whole() && !now.cut_short && at < s.size() && s[at].num == was.num &&
         s[at].name == was.name && s[at].score == was.score;
}

}  // namespace

saved save(const file_form& form, env& fs) {
  const file_lock lock = file_lock::take(fs, kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return saved::busy;
  }
  return save_locked(fs, form);
}

saved save(const file_form& form, const file_lock&, env& fs) {
  return save_locked(fs, form);
}

may_save may_change(env& fs) {
  switch (may_write(fs, kGradeFile, true)) {
    case access_kind::ok:
      return may_save::yes;
    case access_kind::held:
      return may_save::held;
    case access_kind::not_opened:
      break;
  }
  return may_save::no;
}

saved save_score(std::size_t at, const student& was, float score, encoding console, env& fs) {
  const file_lock lock = file_lock::take(fs, kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return saved::busy;
  }
  const grade_book now = load(console, lock, fs);
  if (!still_there(now, at, was)) {
    return saved::changed;
  }
  s.set_score(at, score);
  return save(now.form, lock, fs);
}

std::optional<std::size_t> findnum(double key) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k].num == key) {
      return k;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> findname(std::string_view key) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k].name == key) {
      return k;
    }
  }
  return std::nullopt;
}

namespace {

// True when every byte of `text` is ASCII, the same in every encoding.
bool ascii_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What an append needs to know of the grade file's bytes as they are now.
struct file_ends {
  bool utf16 = false;           // an editor saved it as UTF-16 ("Unicode")
  std::uintmax_t text_end = 0;  // where its text ends, as text_end tells it
  bool needs_line_end = false;  // its text ends without a line end
};

// Looks at the first bytes and at the end of the grade file of `size` bytes,
// in one open of it. Where it cannot be read, its text ends at `size` with a
// line end.
file_ends look_at_ends(env& fs, std::uintmax_t size) {
  file_ends ends;
  ends.text_end = size;
  std::unique_ptr<env_file> in;
  if (fs.open(kGradeFile, open_mode::peek, in) != io_status::ok) {
    return ends;
  }
  char head[2];
  std::size_t got = 0;
  ends.utf16 = in->read_at(0, head, 2, got) == io_status::ok && got == 2 &&
               has_utf16_mark(std::string_view(head, 2));
  if (!ends.utf16) {
    ends.text_end = text_end(*in, size);
    char last = '\n';
    if (ends.text_end != 0 && in->read_at(ends.text_end - 1, &last, 1, got) == io_status::ok &&
        got == 1) {
      ends.needs_line_end = last != '\n' && last != '\r';
    }
  }
  return ends;
}

// The encoding of the names in the grade file as it is now, decided from its
// bytes at a console in `console`, read only until the decision is settled;
// the console's encoding where the file cannot be read. Called under the lock.
encoding names_in_file(env& fs, encoding console) {
  encoding_detector names;
  std::vector<char> piece(kCountPiece);
  std::unique_ptr<env_file> in;
  if (fs.open(kGradeFile, open_mode::peek, in) == io_status::ok) {
    std::uint64_t at = 0;
    std::size_t got = 0;
    while (!names.settled() && in->read_at(at, piece.data(), piece.size(), got) == io_status::ok &&
           got > 0) {
      names.feed(std::string_view(piece.data(), got));
      at += got;
    }
  }
  return names.names(console);
}

// True when the grade file `file` read as a whole up to `size` bytes can be
// read on from there alone once it has grown: its text ends with a line end,
// after its last record, and not at a DOS end of text.
bool may_read_on(const std::string& tail, std::uintmax_t size) {
  if (tail.empty() || tail.back() != '\n') {
    return false;
  }
  const std::size_t end = dos_end_of_text(tail);
  return end != tail.size() ? end == std::string::npos : tail.size() == size;
}

}  // namespace

void appender::seen(const grade_book& file) {
  if (!file.whole() || file.cut_short || !file.stamp.known) {
    return;
  }
  checked_ = file.stamp;
  checked_lines_ = file.lines;
  checked_tail_ = file.tail;
}

bool appender::only_grew(file_reader& in, const file_stamp& now) const {
  if (!checked_.known || !now.known || now.size < checked_.size ||
      !may_read_on(checked_tail_, checked_.size)) {
    return false;
  }
  const std::uintmax_t at = checked_.size - checked_tail_.size();
  std::string there(checked_tail_.size(), '\0');
  return in.read_exact(at, there.data(), there.size()) && there == checked_tail_;
}

appended appender::check_now() {
  const file_stamp now = stamp_now(fs_);
  if (now == checked_) {
    return appended::ok;
  }
  file_reader in;
  if (const io_status opened = in.open(fs_, link_target(fs_, kGradeFile));
      opened != io_status::ok) {
    return opened == io_status::held ? appended::held : appended::failed;
  }
  // Where the file only grew since it was last seen whole (its bytes there
  // are still those last seen), only what was added is read.
  const bool grew = only_grew(in, now);
  std::uint64_t at = grew ? checked_.size : 0;
  const std::size_t lines = grew ? checked_lines_ : 0;
  // Only whether it reads whole is asked: no table of it is kept.
  s.keep_none();
  loaded read = read_pieces(
      [&in, &at](char* to, std::size_t room) {
        const std::size_t got = in.read_at(at, to, room);
        at += got;
        return got;
      },
      kPiece, s, console_);
  s.keep_all();
  if (in.failed()) {
    return appended::failed;
  }
  read.tail = tail_of(in, now.size);
  if (read.utf16) {
    return grew ? appended::failed : appended::utf16;
  }
  if (read.bad_line != 0) {
    damage_ = {read.bad_line + lines, std::move(read.bad_start), read.bad_start_in};
    return appended::unreadable;
  }
  if (read.cut_short) {
    return appended::cut_short;
  }
  checked_ = now;
  checked_lines_ = lines + read.lines;
  checked_tail_ = std::move(read.tail);
  return appended::ok;
}

entry_opened appender::open() {
  const file_lock lock = file_lock::take(fs_, kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return entry_opened::busy;
  }
  if (!missing_or_regular(fs_)) {
    return entry_opened::not_opened;
  }
  switch (may_write(fs_, kGradeFile, false)) {
    case access_kind::ok:
      break;
    case access_kind::held:
      return entry_opened::held;
    case access_kind::not_opened:
      return entry_opened::not_opened;
  }
  std::unique_ptr<env_file> file;
  if (const io_status opened = open_to_append(fs_, kGradeFile, file); opened != io_status::ok) {
    return opened == io_status::held ? entry_opened::held : entry_opened::not_opened;
  }
  return file->close() == io_status::ok ? entry_opened::ok : entry_opened::not_opened;
}

appended appender::in_files_encoding(std::string& name) {
  const file_stamp before_append = stamp_now(fs_);
  if (!(before_append == stamp_)) {
    stamp_ = {};
  }
  if (!ascii_only(name)) {
    if (!(before_append == stamp_)) {
      form_.names = names_in_file(fs_, console_);
      stamp_ = before_append;
    }
    if (!store_typed(name, console_, form_.names)) {
      return appended::unstorable;
    }
  }
  return appended::ok;
}

void appender::note_appended(const std::string& line, std::uintmax_t before) {
  // A name in the file's own encoding leaves its encoding as it was.
  const file_stamp after = stamp_now(fs_);
  if (stamp_.known) {
    stamp_ = after;
  }
  // The file as this entry leaves it reads whole: its last line is this
  // student's. Where a DOS end of text went, its bytes before are not known;
  // the next look reads the whole file.
  const bool cut = before != checked_.size;
  checked_ = after;
  checked_lines_ += static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n'));
  try {
    if (cut) {
      checked_tail_.clear();
    } else if (line.size() >= kTailBytes) {
      checked_tail_ = line.substr(line.size() - kTailBytes);
    } else {
      const std::size_t keep = kTailBytes - line.size();
      if (checked_tail_.size() > keep) {
        checked_tail_.erase(0, checked_tail_.size() - keep);
      }
      checked_tail_ += line;
    }
  } catch (const std::bad_alloc&) {
    checked_ = {};  // the student is saved; the next look reads the whole file
  }
}

appended appender::append(const student& st) {
  const file_lock lock = file_lock::take(fs_, kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return appended::busy;
  }
  if (!missing_or_regular(fs_)) {
    return appended::failed;
  }
  roll_back_journal(fs_, link_target(fs_, kGradeFile));
  file_stamp was;
  const bool there = fs_.stamp(kGradeFile, was) == io_status::ok;
  std::uintmax_t before = there ? was.size : 0;
  const file_ends ends = there && before > 0 ? look_at_ends(fs_, before) : file_ends{};
  // An editor may have saved the file as UTF-16 while a question waited: a
  // line of bytes appended to it would garble it.
  if (ends.utf16) {
    return appended::utf16;
  }
  // Another program may have left the file with a record unfinished, or
  // damaged, while a question waited: the student would be read as its
  // missing fields, or stand where no command reads.
  if (const appended checked = check_now(); checked != appended::ok) {
    return checked;
  }
  // The name in the file's encoding as the file is now: another copy may
  // have given it its first name that is not ASCII meanwhile.
  std::string name(st.name);
  if (const appended stored = in_files_encoding(name); stored != appended::ok) {
    return stored;
  }
  // A DOS end of text goes, with the white space after it: the student
  // would stand behind it, where no command reads.
  if (there && ends.text_end < before) {
    if (fs_.resize(kGradeFile, ends.text_end) != io_status::ok) {
      return appended::failed;
    }
    before = ends.text_end;
  }
  // A file edited by hand may lack its last line end; without one the new
  // line would run into the old last record.
  std::string line = ends.needs_line_end ? "\n" : "";
  append_appending_line(line, student{st.num, name, st.score});
  return write_line(line, there ? std::optional<std::uintmax_t>(before) : std::nullopt);
}

appended appender::write_line(const std::string& line, std::optional<std::uintmax_t> before) {
  std::unique_ptr<env_file> file;
  if (const io_status opened = open_to_append(fs_, kGradeFile, file); opened != io_status::ok) {
    return opened == io_status::held ? appended::held : appended::failed;
  }
  // The line goes to the file in one write, with nothing held back in a buffer.
  bool ok = file->write(line) == io_status::ok;
  ok = file->close() == io_status::ok && ok;
  if (!ok) {
    // Take back whatever part of the line reached the file.
    if (before) {
      fs_.resize(kGradeFile, *before);
    }
    return appended::failed;
  }
  // A file made by this append: its bytes before are not known as seen.
  note_appended(line, before.value_or(static_cast<std::uintmax_t>(-1)));
  return appended::ok;
}

}  // namespace zado
