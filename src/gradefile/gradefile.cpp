#include "gradefile/gradefile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "gradefile/file_encoding.h"
#include "gradefile/keeping.h"
#include "gradefile/record_reader.h"
#include "platform/conversion.h"
#include "platform/filelock.h"
#include "text/characters.h"
#include "text/encoding.h"
#include "text/numbers.h"

namespace zado {

student_table s;
file_form s_form;
file_stamp s_stamp;

namespace fs = std::filesystem;

void free_table() {
  s = student_table();
  s_form = file_form{};
  s_stamp = {};
}

namespace {

// Closes a file opened with fopen when it goes, also where memory runs out
// while the file is open.
struct closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using open_file = std::unique_ptr<std::FILE, closer>;

// The stamp of the grade file as it is now; not known where it cannot be told.
file_stamp stamp_now() {
  file_stamp st;
  std::error_code ec;
  st.size = fs::file_size(kGradeFile, ec);
  if (ec) {
    return st;
  }
  const fs::file_time_type written = fs::last_write_time(kGradeFile, ec);
  if (ec) {
    return st;
  }
  st.written = static_cast<std::int64_t>(written.time_since_epoch().count());
  st.known = true;
  return st;
}

// The pieces the grade file is read in, and looked at for its encoding in.
constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kCountPiece = 1 << 16;

// True where memory reserved but never written takes no memory (POSIX
// systems map it only when it is written); Windows charges it at once.
#ifdef _WIN32
constexpr bool kReservingIsFree = false;
#else
constexpr bool kReservingIsFree = true;
#endif

// True when the grade file is missing or a regular file (directly or through
// links). Anything else (a directory, a pipe, a device) is never opened: a
// pipe would block the open and a device could be read without end.
bool missing_or_regular(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return st.type() == fs::file_type::not_found || st.type() == fs::file_type::regular;
}

// Makes a rename in the directory of `file` durable; failure is not fatal,
// the rename itself is already in place.
void sync_directory_of(const fs::path& file) {
#ifndef _WIN32
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(dir.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
#else
  (void)file;
#endif
}

bool flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) {
    return false;
  }
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return fsync(fileno(f)) == 0;
#endif
}

// Where the text of the file `in`, of `size` bytes, ends: at its DOS end of
// text (dos_end_of_text), else at `size`. Read from the end backwards, a
// block at a time, up to the first byte that is not white space.
std::uintmax_t text_end(std::FILE* in, std::uintmax_t size) {
  constexpr long kBlock = 4096;
  char block[kBlock];
  std::uintmax_t from = size;  // the bytes from here on are white space
  while (from > 0) {
    const long n = static_cast<long>(std::min<std::uintmax_t>(from, kBlock));
    const std::uintmax_t back = size - from + static_cast<std::uintmax_t>(n);
    if (back > static_cast<std::uintmax_t>(LONG_MAX) ||
        std::fseek(in, -static_cast<long>(back), SEEK_END) != 0 ||
        std::fread(block, 1, static_cast<std::size_t>(n), in) != static_cast<std::size_t>(n)) {
      return size;
    }
    from -= static_cast<std::uintmax_t>(n);
    const std::size_t end = dos_end_of_text(std::string_view(block, static_cast<std::size_t>(n)));
    if (end != static_cast<std::size_t>(n)) {
      return end != std::string_view::npos ? from + end : size;
    }
  }
  return size;
}

// The last bytes of the file `in` of `size` bytes, up to kTailBytes; empty
// where they cannot be read.
std::string tail_of(std::FILE* in, std::uintmax_t size) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(size, kTailBytes));
  std::string tail(n, '\0');
  if (n == 0 || std::fseek(in, -static_cast<long>(n), SEEK_END) != 0 ||
      std::fread(tail.data(), 1, n, in) != n) {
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

}  // namespace

namespace {

// load, or with `keep` false check.
loaded read_file(encoding console, bool keep) {
  s.clear();
  loaded none;
  none.form.names = console;
  s_form = none.form;
  s_stamp = {};
  std::error_code ec;
  if (!fs::is_regular_file(kGradeFile, ec)) {
    return none;
  }
  // A copy killed while writing the file in place is rolled back first.
  const fs::path target = link_target(kGradeFile);
  if (journal_left(target)) {
    const file_lock writing = file_lock::take(kGradeFile, lock_kind::exclusive);
    if (!writing.timed_out()) {
      roll_back_journal(target);
    }
  }
  // Another copy's write is seen whole or not at all.
  const file_lock lock = file_lock::take(kGradeFile, lock_kind::shared);
  if (lock.timed_out()) {
    none.busy = true;
    return none;
  }
  const file_stamp stamp = stamp_now();
  std::string through_journal;
  const open_file file(open_to_read(target, through_journal, none.held));
  std::FILE* const fp = file.get();
  if (fp == nullptr) {
    return none;
  }
  // The table is made once at its full size: growing it a copy at a time
  // from nothing made the listing of 10^6 students 1.17 times as slow, and
  // counting the lines first read the file twice. No record is shorter than
  // 5 bytes and the white space after it, so the file's size bounds their
  // count: where memory reserved and never written costs nothing (POSIX), or
  // the file is small, room for that many is made. Windows charges reserved
  // memory: there room is made for a student every 16 bytes, fewer than any
  // usual line holds, and the table grows only for a file of shorter ones.
  const std::uintmax_t size = stamp.known ? stamp.size : 0;
  const std::uintmax_t most =
      size < kPiece || kReservingIsFree ? (size + 1) / 6 + 1 : size / 16 + 1;
  bool failed = false;
  if (!keep) {
    s.keep_none();
  } else {
    s.reserve(static_cast<std::size_t>(
                  std::min<std::uintmax_t>(most, std::numeric_limits<std::size_t>::max() / 64)),
              static_cast<std::size_t>(
                  std::min<std::uintmax_t>(size, std::numeric_limits<std::size_t>::max())));
  }
  loaded result;
  if (!failed) {
    // A file shorter than a piece is read in one piece of its own size.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uintmax_t>(size + 1, kPiece));
    result = read_pieces([fp](char* to, std::size_t room) { return std::fread(to, 1, room, fp); },
                         piece, s, console);
    failed = std::ferror(fp) != 0;
    result.tail = tail_of(fp, stamp.size);
  }
  s.keep_all();
  if (failed) {
    s.clear();
    return none;
  }
  s_form = result.form;
  s_stamp = stamp;
  return result;
}

}  // namespace

loaded load(encoding console) {
  return read_file(console, true);
}

loaded check(encoding console) {
  return read_file(console, false);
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
bool may_replace(const fs::path& target) {
#ifndef _WIN32
  return access(target.c_str(), W_OK) == 0;
#else
  (void)target;
  return true;
#endif
}

// True when the temporary file `name` beside `target` was left by a copy that
// was killed while saving. Only called under the exclusive lock, which a
// saving copy holds until its file is renamed or removed; on POSIX the
// process named in it must also be gone. On Windows a file another copy
// still writes cannot be removed at all.
bool left_by_a_killed_copy(const std::string& name, const std::string& prefix) {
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
#ifndef _WIN32
  const long pid = std::stol(name.substr(prefix.size(), end - prefix.size()));
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#else
  return true;
#endif
}

// Removes the temporary files that killed copies left beside `target`. Only
// files and links are removed (never what a link leads to); anything else of
// that name is the user's and stays. Failure leaves them; they are never in
// the way of a save.
void remove_left_temporaries(const fs::path& target) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = temporary_prefix(target);
  std::error_code ec;
  std::vector<fs::path> left;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_type type = it->symlink_status(ec).type();
    if ((type == fs::file_type::regular || type == fs::file_type::symlink) &&
        left_by_a_killed_copy(it->path().filename().string(), prefix)) {
      left.push_back(it->path());
    }
  }
  for (const fs::path& file : left) {
    fs::remove(file, ec);
  }
}

// Makes a new, empty file beside `target`, of a name that no other copy can
// take (made with exclusive creation), and opens it for writing; its name in
// `name`. nullptr when it cannot be made.
std::FILE* create_temporary(const fs::path& target, fs::path& name) {
#ifndef _WIN32
  std::string pattern = target.string() + ".saving-" + std::to_string(getpid()) + "-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    return nullptr;
  }
  name = pattern;
  std::FILE* fp = fdopen(fd, "w");
#else
  // Text mode, as the grade file is written on Windows.
  int fd = -1;
  for (int k = 0; k < 1000 && fd < 0; ++k) {
    name = target;
    name += ".saving-" + std::to_string(_getpid()) + "-" + std::to_string(k);
    fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) {
      return nullptr;
    }
  }
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* fp = _fdopen(fd, "w");
#endif
  if (fp == nullptr) {
#ifndef _WIN32
    ::close(fd);
#else
    _close(fd);
#endif
    std::error_code ec;
    fs::remove(name, ec);
  }
  return fp;
}

// Hands the students of `s` to `put` in the rewriting form, after the
// byte-order mark where the file had it, in pieces of 64 KiB, so that a
// large table is never held twice; false when `put` failed.
template <typename Put>
bool write_in_pieces(Put put) {
  bool ok = true;
  std::string text;
  if (s_form.byte_order_mark) {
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

// Writes the students of `s` to `fp` as above; false when a write failed.
bool write_in_pieces(std::FILE* fp) {
  return write_in_pieces([fp](std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  });
}

// Writes the students of `s` into `target` itself (see in_place_writer).
saved save_in_place(const fs::path& target) {
  in_place_writer writer(target);
  if (writer.open() != access_kind::ok) {
    return saved::not_opened;
  }
  bool ok = true;
  try {
    write_in_pieces([&](std::string_view bytes) { return ok = ok && writer.put(bytes); });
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

// True when the student at `at` of the table just loaded as `now` is `was`,
// and the table can be written back whole.
bool still_there(const loaded& now, std::size_t at, const student& was) {
  return now.whole() && !now.cut_short && at < s.size() && s[at].num == was.num &&
         s[at].name == was.name && s[at].score == was.score;
}

}  // namespace

saved save() {
  const file_lock lock = file_lock::take(kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return saved::busy;
  }
  // Where "a.txt" is a symbolic link, the link stays and its target is rewritten.
  const fs::path target = link_target(kGradeFile);
  if (!may_replace(target)) {
    return saved::not_opened;
  }
  roll_back_journal(target);
  // A new file that would not be the user's file, as the old one was, is
  // not put in its place: the file is written in place.
  if (must_write_in_place(target)) {
    return save_in_place(target);
  }
  remove_left_temporaries(target);
  fs::path next;
  std::FILE* fp = create_temporary(target, next);
  if (fp != nullptr && !give_identity(fileno(fp), target)) {
    std::fclose(fp);
    std::error_code ec;
    fs::remove(next, ec);
    return save_in_place(target);
  }
  if (fp == nullptr) {
    return save_in_place(target);
  }
  bool ok = false;
  try {
    ok = write_in_pieces(fp);
  } catch (...) {
    // Memory ran out while the new file was written: it goes again.
    std::fclose(fp);
    std::error_code ec;
    fs::remove(next, ec);
    throw;
  }
  ok = flush_to_disk(fp) && ok;
  ok = std::fclose(fp) == 0 && ok;
  if (!ok) {
    std::error_code ec;
    fs::remove(next, ec);
    return saved::failed;
  }
  switch (replace_with(next, target)) {
    case access_kind::ok:
      break;
    case access_kind::held:
      return saved::held;
    case access_kind::not_opened:
      return saved::failed;
  }
  sync_directory_of(target);
  return saved::ok;
}

saved may_change() {
  switch (may_write(kGradeFile, true)) {
    case access_kind::ok:
      return saved::ok;
    case access_kind::held:
      return saved::held;
    case access_kind::not_opened:
      break;
  }
  return saved::not_opened;
}

saved save_score(std::size_t at, const student& was, float score, encoding console) {
  const file_lock lock = file_lock::take(kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return saved::busy;
  }
  if (!still_there(load(console), at, was)) {
    return saved::changed;
  }
  s.set_score(at, score);
  return save();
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
file_ends look_at_ends(std::uintmax_t size) {
  file_ends ends;
  ends.text_end = size;
  std::FILE* in = std::fopen(kGradeFile, "rb");
  if (in == nullptr) {
    return ends;
  }
  char head[2];
  ends.utf16 = std::fread(head, 1, 2, in) == 2 && has_utf16_mark(std::string_view(head, 2));
  if (!ends.utf16) {
    ends.text_end = text_end(in, size);
    char last = '\n';
    if (ends.text_end != 0 &&
        std::fseek(in, static_cast<long>(ends.text_end) - 1 - static_cast<long>(size), SEEK_END) ==
            0 &&
        std::fread(&last, 1, 1, in) == 1) {
      ends.needs_line_end = last != '\n' && last != '\r';
    }
  }
  std::fclose(in);
  return ends;
}

// The encoding of the names in the grade file as it is now, decided from its
// bytes at a console in `console`, read only until the decision is settled;
// the console's encoding where the file cannot be read. Called under the lock.
encoding names_in_file(encoding console) {
  encoding_detector names;
  std::vector<char> piece(kCountPiece);
  if (const open_file in{std::fopen(kGradeFile, "rb")}) {
    std::size_t got = 0;
    while (!names.settled() && (got = std::fread(piece.data(), 1, piece.size(), in.get())) > 0) {
      names.feed(std::string_view(piece.data(), got));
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

void appender::seen(const loaded& file) {
  if (!file.whole() || file.cut_short || !s_stamp.known) {
    return;
  }
  checked_ = s_stamp;
  checked_lines_ = file.lines;
  checked_tail_ = file.tail;
}

saved appender::check_now() {
  const file_stamp now = stamp_now();
  if (now == checked_) {
    return saved::ok;
  }
  std::string through_journal;
  bool held = false;
  const open_file file(open_to_read(link_target(kGradeFile), through_journal, held));
  std::FILE* const in = file.get();
  if (in == nullptr) {
    return held ? saved::held : saved::failed;
  }
  // Where the file only grew since it was last seen whole (its bytes there
  // are still those last seen), only what was added is read.
  std::uintmax_t from = 0;
  std::size_t lines = 0;
  if (checked_.known && now.known && now.size >= checked_.size &&
      may_read_on(checked_tail_, checked_.size)) {
    const std::uintmax_t at = checked_.size - checked_tail_.size();
    std::string there(checked_tail_.size(), '\0');
    if (at <= static_cast<std::uintmax_t>(LONG_MAX) &&
        std::fseek(in, static_cast<long>(at), SEEK_SET) == 0 &&
        std::fread(there.data(), 1, there.size(), in) == there.size() && there == checked_tail_) {
      from = checked_.size;
      lines = checked_lines_;
    }
  }
  bool ok = std::fseek(in, static_cast<long>(from), SEEK_SET) == 0;
  loaded read;
  if (ok) {
    // Only whether it reads whole is asked: no table of it is kept.
    s.keep_none();
    read = read_pieces([in](char* to, std::size_t room) { return std::fread(to, 1, room, in); },
                       kPiece, s, console_);
    s.keep_all();
    ok = std::ferror(in) == 0;
    read.tail = tail_of(in, now.size);
  }
  if (!ok) {
    return saved::failed;
  }
  if (read.utf16) {
    return from == 0 ? saved::utf16 : saved::failed;
  }
  if (read.bad_line != 0) {
    damage_ = read;
    damage_.bad_line += lines;
    return saved::unreadable;
  }
  if (read.cut_short) {
    return saved::cut_short;
  }
  checked_ = now;
  checked_lines_ = lines + read.lines;
  checked_tail_ = std::move(read.tail);
  return saved::ok;
}

saved appender::open() {
  const file_lock lock = file_lock::take(kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return saved::busy;
  }
  if (!missing_or_regular(kGradeFile)) {
    return saved::not_opened;
  }
  switch (may_write(kGradeFile, false)) {
    case access_kind::ok:
      break;
    case access_kind::held:
      return saved::held;
    case access_kind::not_opened:
      return saved::not_opened;
  }
  bool held = false;
  std::FILE* fp = open_to_append(kGradeFile, held);
  if (fp == nullptr) {
    return held ? saved::held : saved::not_opened;
  }
  return std::fclose(fp) == 0 ? saved::ok : saved::not_opened;
}

saved appender::append(const student& st) {
  const file_lock lock = file_lock::take(kGradeFile, lock_kind::exclusive);
  if (lock.timed_out()) {
    return saved::busy;
  }
  if (!missing_or_regular(kGradeFile)) {
    return saved::failed;
  }
  roll_back_journal(link_target(kGradeFile));
  std::error_code ec;
  std::uintmax_t before = fs::file_size(kGradeFile, ec);
  const file_ends ends = !ec && before > 0 ? look_at_ends(before) : file_ends{};
  // An editor may have saved the file as UTF-16 while a question waited: a
  // line of bytes appended to it would garble it.
  if (ends.utf16) {
    return saved::utf16;
  }
  // Another program may have left the file with a record unfinished, or
  // damaged, while a question waited: the student would be read as its
  // missing fields, or stand where no command reads.
  if (const saved checked = check_now(); checked != saved::ok) {
    return checked;
  }
  // The name in the file's encoding as the file is now: another copy may
  // have given it its first name that is not ASCII meanwhile.
  std::string name(st.name);
  const file_stamp before_append = stamp_now();
  if (!(before_append == stamp_)) {
    stamp_ = {};
  }
  if (!ascii_only(name)) {
    if (!(before_append == stamp_)) {
      form_.names = names_in_file(console_);
      stamp_ = before_append;
    }
    if (!store_typed(name, console_, form_.names)) {
      return saved::unstorable;
    }
  }
  // A DOS end of text goes, with the white space after it: the student
  // would stand behind it, where no command reads.
  if (!ec && ends.text_end < before) {
    fs::resize_file(kGradeFile, ends.text_end, ec);
    if (ec) {
      return saved::failed;
    }
    before = ends.text_end;
  }
  // A file edited by hand may lack its last line end; without one the new
  // line would run into the old last record.
  std::string line = ends.needs_line_end ? "\n" : "";
  append_appending_line(line, student{st.num, name, st.score});
  bool held = false;
  std::FILE* fp = open_to_append(kGradeFile, held);
  if (fp == nullptr) {
    return held ? saved::held : saved::failed;
  }
  // The line goes to the file in one write, with nothing held back in a buffer.
  std::setvbuf(fp, nullptr, _IONBF, 0);
  bool ok = std::fwrite(line.data(), 1, line.size(), fp) == line.size() && std::fflush(fp) == 0;
  ok = std::fclose(fp) == 0 && ok;
  if (ok) {
    // A name in the file's own encoding leaves its encoding as it was.
    const file_stamp after = stamp_now();
    if (stamp_.known) {
      stamp_ = after;
    }
    // The file as this entry leaves it reads whole: its last line is this
    // student's.
    // Where a DOS end of text went, its bytes before are not known; the next
    // look reads the whole file.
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
    return saved::ok;
  }
  // Take back whatever part of the line reached the file.
  if (!ec) {
    fs::resize_file(kGradeFile, before, ec);
  }
  return saved::failed;
}

}  // namespace zado
