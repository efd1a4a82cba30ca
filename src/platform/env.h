// The boundary between the grade book and the system's file system: every
// question the store asks about files (read, append, replace, write in
// place, lock, identity, stamp, listing, access) goes through an `env`. One
// implementation stands for POSIX (posix_env.cpp), one for Windows
// (windows_env.cpp), and the tests have one in memory that can fail on
// purpose. The policy (which file, when, what is written) stays with the
// caller; an env only does the system call and tells how it went, as a
// value, never as an exception.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zado {

// How a call of the env went.
enum class io_status {
  ok,
  not_found,      // no such file (or directory on the way)
  not_permitted,  // the system refused: permissions, read-only, a link where none may be
  held,           // another program holds the file open (Windows), also after the wait
  no_space,       // the disk (or the file-size limit) is full
  exists,         // a file of that name is there already (an exclusive creation)
  other,          // any other failure
};

// What a file is and whose it is, as the system tells it.
struct file_identity {
  bool regular = false;    // a regular file
  bool directory = false;  // a directory
  bool link = false;       // a symbolic link (only where links are not followed)
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;  // hard links to it
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // the permission bits with set-id and sticky (07777)
  std::uint64_t size = 0;
};

// How long a file was and when it was last written, as a load or an append
// saw it under the lock. Every write of the file by any copy changes it: an
// append makes the file longer, a rewrite puts a newly written file in its
// place.
struct file_stamp {
  bool known = false;  // false: no file was read
  std::uintmax_t size = 0;
  std::int64_t written = 0;  // the time of the last write, in the system's ticks
  bool operator==(const file_stamp& o) const {
    return known && o.known && size == o.size && written == o.written;
  }
};

// How a file is opened.
enum class open_mode {
  read,           // an existing file, for reading its bytes as they are
  peek,           // as read, but without waiting for another program that holds it (Windows)
  read_no_link,   // an existing regular file, no link followed, for reading
  read_write,     // an existing regular file, no link followed, for positional reads and writes
  append,         // an existing file, never created, for writes at its end
  create_append,  // a new file, made only where none is there, for writes at its end
  create,         // a new file only this process can have made (exclusive creation, owner only),
                  // for writes from its start
};

// Which access a check asks for.
enum access_bits : unsigned {
  kMayRead = 1,
  kMayWrite = 2,
  kMayEnter = 4,  // a directory: its files may be reached
};

// The kind of a lock.
enum class lock_kind {
  shared,     // for reading: any number of copies at once
  exclusive,  // for writing: one copy, and no reader
};

// What one try for a lock came to.
enum class lock_try {
  locked,     // the lock is held
  busy,       // another process holds it
  impossible  // it cannot be taken at all
};

// An open file. Closed when the object goes.
class env_file {
 public:
  virtual ~env_file() = default;
  // Reads up to `n` bytes at `offset` into `to`; `got` how many (0 at the end).
  virtual io_status read_at(std::uint64_t offset, char* to, std::size_t n, std::size_t& got) = 0;
  // Writes all of `bytes` at `offset`; `done` tells how many reached the
  // file, also after a failure.
  virtual io_status write_at(std::uint64_t offset, std::string_view bytes, std::size_t& done) = 0;
  // Writes all of `bytes` after what was written before (at the end of a
  // file opened to append); on Windows a line end goes as CR LF.
  virtual io_status write(std::string_view bytes) = 0;
  // Cuts or extends the file to `size` bytes.
  virtual io_status truncate(std::uint64_t size) = 0;
  // Puts what was written on the disk.
  virtual io_status sync() = 0;
  // What the open file is.
  virtual io_status identity(file_identity& out) = 0;
  // Gives the file `owner` and `group`; kKeep keeps either as it is.
  virtual io_status set_owner(std::uint32_t owner, std::uint32_t group) = 0;
  // Gives the file the permission bits `mode` (07777).
  virtual io_status set_mode(std::uint32_t mode) = 0;
  // Gives the file the extended attribute `name` (an ACL too) of `value`.
  virtual io_status set_attribute(const std::string& name, std::string_view value) = 0;
  // Tries once for a lock of `kind` on the file, without waiting.
  virtual lock_try try_lock(lock_kind kind) = 0;
  // Closes the file; what the system says of the last writes.
  virtual io_status close() = 0;

  // An owner or group that set_owner leaves as it is.
  static constexpr std::uint32_t kKeep = static_cast<std::uint32_t>(-1);
};

// An entry of a directory's listing.
struct directory_entry {
  std::string name;
  bool file_or_link = false;  // a regular file or a symbolic link (not followed)
};

// The file system as the grade book sees it.
class env {
 public:
  virtual ~env() = default;
  // The env of the system the program runs on.
  static env& standard();

  // Opens `path` as `mode` says; `out` the open file where ok.
  virtual io_status open(const std::filesystem::path& path, open_mode mode,
                         std::unique_ptr<env_file>& out) = 0;
  // What `path` is (its links followed where `follow`); not_found where it is missing.
  virtual io_status identity(const std::filesystem::path& path, bool follow,
                             file_identity& out) = 0;
  // The size and time of last write of the regular file `path` (links followed).
  virtual io_status stamp(const std::filesystem::path& path, file_stamp& out) = 0;
  // Where the symbolic link `path` leads; other where it is no link.
  virtual io_status read_link(const std::filesystem::path& path, std::filesystem::path& out) = 0;
  // Whether this process may access `path` as `bits` (access_bits) say;
  // held where another program holds it (Windows, after the wait).
  virtual io_status may(const std::filesystem::path& path, unsigned bits) = 0;
  // Every extended attribute of `path` (an ACL too) as name and bytes, to be copied.
  virtual io_status attributes(const std::filesystem::path& path,
                               std::vector<std::pair<std::string, std::string>>& out) = 0;
  // The extended attribute `name` of `path`; not_found where it has none.
  virtual io_status attribute(const std::filesystem::path& path, const std::string& name,
                              std::string& value) = 0;
  // Puts `next` in the place of `target` in one step (on Windows keeping
  // `target`'s security and attributes).
  virtual io_status replace(const std::filesystem::path& next,
                            const std::filesystem::path& target) = 0;
  // Removes the file or link `path` (never what a link leads to).
  virtual io_status remove(const std::filesystem::path& path) = 0;
  // Cuts or extends the file `path` to `size` bytes.
  virtual io_status resize(const std::filesystem::path& path, std::uint64_t size) = 0;
  // The entries of the directory `dir`.
  virtual io_status list(const std::filesystem::path& dir, std::vector<directory_entry>& out) = 0;
  // Makes the latest rename in `dir` durable; failure is not told.
  virtual void sync_directory(const std::filesystem::path& dir) = 0;

  // Opens the file to lock for the grade file `target`: the lock file
  // `lock_path` (made where missing, never through a link), else the grade
  // file itself; nullptr where neither can be opened.
  virtual std::unique_ptr<env_file> open_lock(const std::filesystem::path& lock_path,
                                              const std::filesystem::path& target) = 0;
  // True when the file `lock`, opened by open_lock, is still the one at
  // `lock_path` (or `target`): one removed or renamed over meanwhile locks
  // nothing any other copy sees.
  virtual bool still_in_place(env_file& lock, const std::filesystem::path& lock_path,
                              const std::filesystem::path& target) = 0;
  // Waits `time` before the next try for a lock.
  virtual void pause(std::chrono::milliseconds time) = 0;
  // The time now, as the waits for a lock count it.
  virtual std::chrono::steady_clock::time_point now() = 0;

  // The user this process runs as.
  virtual std::uint32_t user() = 0;
  // True where that user may give files to others (root).
  virtual bool gives_files_away() = 0;
  // This process's id.
  virtual long process_id() = 0;
  // True when no process of the id `pid` runs any more (always on Windows,
  // where a file another process writes cannot be removed).
  virtual bool process_gone(long pid) = 0;
  // True where a replacement keeps the file's owner, security and
  // attributes itself (Windows), so that nothing is ever written in place.
  virtual bool replacing_keeps_identity() = 0;
  // True where memory reserved but never written takes no memory (POSIX
  // systems map it only when it is written); Windows charges it at once.
  virtual bool reserving_is_free() = 0;
};

}  // namespace zado
