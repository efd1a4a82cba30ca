// Writing the grade file in place, where a new file in its place would not
// be the user's own (identity.h): protected by a rollback journal beside the
// file (its name with ".journal" added) that the next command rolls back
// when a copy died while writing, and read through by a reader that cannot
// roll it back. Where the system's replacement keeps the file's identity
// (Windows), nothing is written in place and no journal is made. Every call
// of the system goes through the env (platform/env.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "gradefile/identity.h"
#include "platform/env.h"

namespace zado {

// The grade file opened for reading. Where a copy died while writing it in
// place and this process could not roll that back, what is read is the file
// as it was before (the journal's old bytes after the unchanged ones), held
// in memory.
class file_reader {
 public:
  // Opens the file `target` of `fs`; held as for open_to_append, another
  // status where it cannot be opened or read.
  io_status open(env& fs, const std::filesystem::path& target);
  // Reads up to `n` bytes at `offset` into `to`; how many (0 at the end, or
  // where the read failed: failed() then tells).
  std::size_t read_at(std::uint64_t offset, char* to, std::size_t n);
  // Reads exactly `n` bytes at `offset`; false when fewer are there.
  bool read_exact(std::uint64_t offset, char* to, std::size_t n);
  // The number of bytes there are to read; 0 where it cannot be told.
  std::uint64_t size();
  // True after a read that failed.
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<env_file> file_;
  std::string held_;  // the old contents, where read through a journal
  bool in_memory_ = false;
  bool failed_ = false;
};

// Whether the grade file `file` may be written, as checked before a command's
// first question: not_opened where it is not writable (on Windows where it
// has the read-only attribute), and, where `changing`, where a change would
// have to write it in place and no journal can be made or reused beside it in
// a writable directory; held where another program holds it (Windows).
access_kind may_write(env& fs, const std::filesystem::path& file, bool changing);

// Under the exclusive lock: rolls back the journal that a copy killed while
// writing `target` in place left beside it, and retires it; one that is not
// whole, or is for another file, is only retired (its copy died before it
// touched the file). Nothing where there is none, or where `target` cannot
// be written (readers then read through it).
void roll_back_journal(env& fs, const std::filesystem::path& target);

// True when a journal of some bytes stands beside `target` (cheap; no lock).
bool journal_left(env& fs, const std::filesystem::path& target);

// Writes new contents into `target` itself, in pieces, under the exclusive
// lock: the bytes up to the first that differs are only read; before that
// byte and the ones after it are overwritten, they are saved in the journal
// and synced; the file is then written, cut to its new size and synced, and
// the journal retired. Where the directory cannot be written at all, no
// journal can be made: the old bytes from the first that differs to the end
// are then held in memory instead (the write is refused, before a byte of the
// file changes, where they cannot be) and put back when a write fails.
class in_place_writer {
 public:
  // A writer of the existing file `target` of `fs`; nothing is opened before open().
  in_place_writer(env& fs, const std::filesystem::path& target);
  in_place_writer(const in_place_writer&) = delete;
  in_place_writer& operator=(const in_place_writer&) = delete;
  ~in_place_writer();

  // Opens the file and readies the journal; not_opened where either cannot
  // be opened, and always where the system replaces files keeping their
  // identity (nothing is written then).
  access_kind open();
  // The next bytes of the new contents; false when a read or write failed
  // (finish then puts the old contents back).
  bool put(std::string_view bytes);
  // Makes the write fail, as a failed put does (memory ran out while the
  // new contents were made): finish then puts the old contents back.
  void fail() { failed_ = true; }
  // Ends the write; true when the file holds the new contents, false when it
  // failed and holds its old ones again (unless damaged()).
  bool finish();
  // True after a failed finish that could not put the old contents back
  // either (no journal, and the restore failed too): the file may be torn.
  bool damaged() const { return damaged_; }

 private:
  // Keeps the old bytes from `at` to the end, in the journal or else in
  // memory, before the first of them is overwritten; false when they cannot
  // be kept (the write then fails, the file untouched).
  bool begin_changing(std::uintmax_t at);
  // Puts the old contents back after a failed write: from the journal, or
  // else from the bytes held, where damaged() then tells that it failed.
  void restore();

  env& fs_;
  std::filesystem::path target_;
  std::filesystem::path journal_path_;
  std::unique_ptr<env_file> file_;
  std::unique_ptr<env_file> journal_;  // none: unprotected (a read-only directory)
  bool protect_ = true;                // a journal protects the write
  bool changing_ = false;              // the first differing byte was met
  bool failed_ = false;
  bool damaged_ = false;
  std::string kept_;            // unprotected: the old bytes from the first changed one on
  std::uintmax_t reached_ = 0;  // unprotected: the file may differ from its old bytes up to here
  std::uintmax_t old_size_ = 0;
  std::uintmax_t at_ = 0;  // bytes of the new contents so far
  std::uintmax_t device_ = 0;
  std::uintmax_t inode_ = 0;
};

}  // namespace zado
