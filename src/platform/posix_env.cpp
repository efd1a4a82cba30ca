// The env of a POSIX system (Linux): descriptors, pread and pwrite, flock,
// stat, the extended attributes, rename.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "platform/env.h"

namespace zado {

namespace fs = std::filesystem;

namespace {

// The status that `error` (an errno) stands for.
io_status status_of(int error) {
  // ELOOP is what opening a symbolic link with O_NOFOLLOW gives, so a refused link reads as
  // not_permitted, while the EINVAL of open_regular falls through to other.
  switch (error) {
    case 0:
      return io_status::ok;
    case ENOENT:
    case ENOTDIR:
      return io_status::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
      return io_status::not_permitted;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return io_status::no_space;
    case EEXIST:
      return io_status::exists;
    default:
      return io_status::other;
  }
}

// Call it right after the failed call, since any later library call may change errno.
io_status last_status() {
  return status_of(errno);
}

// `link` can be true only when `st` comes from lstat, since stat and fstat describe the file
// itself. The mask keeps the permission, set-id and sticky bits: an st_mode of 0100644 gives 0644.
file_identity identity_of(const struct stat& st) {
  file_identity id;
  id.regular = S_ISREG(st.st_mode);
  id.directory = S_ISDIR(st.st_mode);
  id.link = S_ISLNK(st.st_mode);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.links = static_cast<std::uint64_t>(st.st_nlink);
  id.owner = static_cast<std::uint32_t>(st.st_uid);
  id.group = static_cast<std::uint32_t>(st.st_gid);
  id.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  id.size = static_cast<std::uint64_t>(st.st_size);
  return id;
}

// An open descriptor.
class posix_file final : public env_file {
 public:
  explicit posix_file(int fd) : fd_(fd) {}
  ~posix_file() override {
    // close() leaves -1 here, so a number the system may have given to another file by then is not
    // closed a second time.
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Reads until `n` bytes are in or the file ends, and a short read at the end is still ok. With
  // 60 bytes left and n = 100, the first pread gives 60, the second 0, and `got` is 60. On an
  // error `got` counts what was read before it.
  io_status read_at(std::uint64_t offset, char* to, std::size_t n, std::size_t& got) override {
    got = 0;
    while (got < n) {
      const ssize_t r = pread(fd_, to + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) {
        continue;
      }
      if (r < 0) {
        return last_status();
      }
      if (r == 0) {
        break;
      }
      got += static_cast<std::size_t>(r);
    }
    return io_status::ok;
  }

  // `done` is kept up to date on failure too, so the caller knows how many bytes went out. On
  // Linux a descriptor opened with O_APPEND appends whatever the offset, so `offset` counts only
  // in the other modes.
  io_status write_at(std::uint64_t offset, std::string_view bytes, std::size_t& done) override {
    done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // A write that takes nothing is reported as no_space; retrying it could loop forever.
      if (n <= 0) {
        return n < 0 ? last_status() : io_status::no_space;
      }
      done += static_cast<std::size_t>(n);
    }
    return io_status::ok;
  }

  // Writes at the descriptor's own position, or at the end of the file in the append modes, going
  // on after partial writes. On failure part of `bytes` may already be in the file.
  io_status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return n < 0 ? last_status() : io_status::no_space;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return io_status::ok;
  }

  io_status truncate(std::uint64_t size) override {
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? io_status::ok : last_status();
  }

  io_status sync() override { return fsync(fd_) == 0 ? io_status::ok : last_status(); }

  io_status identity(file_identity& out) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) {
      return last_status();
    }
    out = identity_of(st);
    return io_status::ok;
  }

  // A change of owner can clear the set-user-ID and set-group-ID bits, so a mode that has them
  // must be set afterwards.
  io_status set_owner(std::uint32_t owner, std::uint32_t group) override {
    return fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? io_status::ok
                                                                                  : last_status();
  }

  // Unlike the mode given to open, this one is not narrowed by the umask.
  io_status set_mode(std::uint32_t mode) override {
    return fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? io_status::ok : last_status();
  }

  io_status set_attribute(const std::string& name, std::string_view value) override {
    // Flag 0 creates the attribute or replaces the one that is there.
    return fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) == 0 ? io_status::ok
                                                                            : last_status();
  }

  // The lock belongs to this open of the file: a second open conflicts with it even in the same
  // process, and closing the descriptor releases it. Only an interrupted call is repeated; a lock
  // held elsewhere gives busy at once because of LOCK_NB.
  lock_try try_lock(lock_kind kind) override {
    const int how = (kind == lock_kind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
      if (flock(fd_, how) == 0) {
        return lock_try::locked;
      }
      if (errno == EWOULDBLOCK) {
        return lock_try::busy;
      }
      if (errno != EINTR) {
        return lock_try::impossible;
      }
    }
  }

  io_status close() override {
    const int fd = fd_;
    // Cleared before the result is known: Linux frees the descriptor even when close reports an
    // error, so it must not be closed again.
    fd_ = -1;
    return ::close(fd) == 0 ? io_status::ok : last_status();
  }

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens `path` with `flags`, keeping the descriptor only when it is a
// regular file; -1 otherwise (errno EINVAL for another kind of file).
int open_regular(const fs::path& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    return -1;
  }
  struct stat st;
  // The check is made on the open descriptor, so it holds for the very file that is returned,
  // whatever happens to the path meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The descriptor of `path` opened as `mode` says; -1 with errno on failure.
int open_as(const fs::path& path, open_mode mode) {
  switch (mode) {
    case open_mode::read:
    case open_mode::peek:
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case open_mode::read_no_link:
      // O_NONBLOCK lets the open of a pipe return without waiting for a writer, so that
      // open_regular can refuse it. O_NOFOLLOW concerns the last component of the path only.
      return open_regular(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    case open_mode::read_write:
      return open_regular(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
    case open_mode::append:
      // No O_CREAT on a file that is there: in a sticky directory the kernel
      // may refuse it on another user's file (fs.protected_regular).
      return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    case open_mode::create_append:
      // O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling link. The
      // umask narrows 0666.
      return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    case open_mode::create:
      // With 0600 nobody but the owner can open the new file until set_mode widens it.
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    0600);
  }
  errno = EINVAL;
  return -1;
}

class posix_env final : public env {
 public:
  io_status open(const fs::path& path, open_mode mode, std::unique_ptr<env_file>& out) override {
    const int fd = open_as(path, mode);
    if (fd < 0) {
      return last_status();
    }
    // The posix_file owns the descriptor from here on and closes it.
    out = std::make_unique<posix_file>(fd);
    return io_status::ok;
  }

  io_status identity(const fs::path& path, bool follow, file_identity& out) override {
    struct stat st;
    // For a dangling link, stat gives not_found while lstat describes the link itself.
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
      return last_status();
    }
    out = identity_of(st);
    return io_status::ok;
  }

  io_status stamp(const fs::path& path, file_stamp& out) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      return last_status();
    }
    if (!S_ISREG(st.st_mode)) {
      return io_status::other;
    }
    out.size = static_cast<std::uintmax_t>(st.st_size);
    // Nanoseconds since the epoch in one number: 2 s and 5 ns become 2000000005.
    out.written = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    out.known = true;
    return io_status::ok;
  }

  io_status read_link(const fs::path& path, fs::path& out) override {
    std::error_code ec;
    out = fs::read_symlink(path, ec);
    return ec ? status_of(ec.value()) : io_status::ok;
  }

  io_status may(const fs::path& path, unsigned bits) override {
    // All the requested bits must be granted together; with none set, `how` is 0 (F_OK) and only
    // existence is checked.
    const int how = ((bits & kMayRead) != 0 ? R_OK : 0) | ((bits & kMayWrite) != 0 ? W_OK : 0) |
                    ((bits & kMayEnter) != 0 ? X_OK : 0);
    return access(path.c_str(), how) == 0 ? io_status::ok : last_status();
  }

  io_status attributes(const fs::path& path,
                       std::vector<std::pair<std::string, std::string>>& out) override {
    out.clear();
    const ssize_t size = listxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      // A file system without extended attributes counts as a file that has none.
      return errno == ENOTSUP ? io_status::ok : last_status();
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    // A size of 0 would make listxattr report the size again instead of filling the buffer, so
    // that call is skipped.
    const ssize_t got = size > 0 ? listxattr(path.c_str(), names.data(), names.size()) : 0;
    if (got < 0) {
      return last_status();
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      std::string name(names.data() + at);
      // The names stand back to back, each ended by a NUL. For "user.a" and "user.b" the list has
      // 14 bytes and `at` goes 0, 7, 14.
      at += name.size() + 1;
      std::string value;
      if (const io_status st = attribute(path, name, value); st != io_status::ok) {
        return st;
      }
      out.emplace_back(std::move(name), std::move(value));
    }
    return io_status::ok;
  }

  io_status attribute(const fs::path& path, const std::string& name, std::string& value) override {
    const ssize_t n = getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (n < 0) {
      return errno == ENODATA ? io_status::not_found : last_status();
    }
    value.assign(static_cast<std::size_t>(n), '\0');
    const ssize_t v = n > 0 ? getxattr(path.c_str(), name.c_str(), value.data(), value.size()) : 0;
    if (v < 0) {
      return errno == ENODATA ? io_status::not_found : last_status();
    }
    // The value may have shrunk between the two calls, so the length of the second one counts.
    value.resize(static_cast<std::size_t>(v));
    return io_status::ok;
  }

  io_status replace(const fs::path& next, const fs::path& target) override {
    // rename swaps the name in one step, so others see the old file or the new one, never a mix.
    // Both paths must be on the same file system.
    return ::rename(next.c_str(), target.c_str()) == 0 ? io_status::ok : last_status();
  }

  io_status remove(const fs::path& path) override {
    return unlink(path.c_str()) == 0 ? io_status::ok : last_status();
  }

  io_status resize(const fs::path& path, std::uint64_t size) override {
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0 ? io_status::ok : last_status();
  }

  io_status list(const fs::path& dir, std::vector<directory_entry>& out) override {
    out.clear();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      // The link itself is looked at, not its target, so a link to a directory is marked true as
      // well.
      const fs::file_type type = it->symlink_status(ec).type();
      out.push_back({it->path().filename().string(),
                     type == fs::file_type::regular || type == fs::file_type::symlink});
    }
    return ec ? status_of(ec.value()) : io_status::ok;
  }

  void sync_directory(const fs::path& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // Makes a rename or a new name in the directory last through a crash; a failure is not
      // reported.
      fsync(fd);
      ::close(fd);
    }
  }

  // A link put in the lock file's place is not followed, and one that is
  // there is opened without O_CREAT: in a sticky directory the kernel may
  // refuse that on another user's file (fs.protected_regular). O_NONBLOCK: a
  // pipe put there never blocks.
  std::unique_ptr<env_file> open_lock(const fs::path& lock_path, const fs::path& target) override {
    const int flags = O_NOFOLLOW | O_NONBLOCK;
    int fd = open_regular(lock_path, O_RDWR | flags, 0666);
    if (fd < 0 && errno == ENOENT) {
      // O_EXCL fails with EEXIST when another process creates the file after the first try; the
      // third open then takes that file.
      fd = open_regular(lock_path, O_RDWR | O_CREAT | O_EXCL | flags, 0666);
      if (fd < 0 && errno == EEXIST) {
        fd = open_regular(lock_path, O_RDWR | flags, 0666);
      }
    }
    if (fd < 0) {
      // flock needs no write access, so a lock file that can only be read still serves.
      fd = open_regular(lock_path, O_RDONLY | flags, 0666);
    }
    if (fd < 0) {
      // As a last resort the target itself carries the lock, reached through links; null when that
      // fails too.
      fd = open_regular(target, O_RDONLY | O_NONBLOCK, 0666);
    }
    return fd < 0 ? nullptr : std::make_unique<posix_file>(fd);
  }

  // A lock on a file that was since removed or replaced no longer excludes those who open the path
  // anew. Device and inode of the open file are therefore compared with what the path names now,
  // and with the target, which open_lock may have used instead. `lock` must be a posix_file, as
  // the cast is unchecked.
  bool still_in_place(env_file& lock, const fs::path& lock_path, const fs::path& target) override {
    struct stat have;
    struct stat now;
    if (fstat(static_cast<posix_file&>(lock).fd(), &have) != 0) {
      return false;
    }
    if (lstat(lock_path.c_str(), &now) == 0 && now.st_dev == have.st_dev &&
        now.st_ino == have.st_ino) {
      return true;
    }
    return stat(target.c_str(), &now) == 0 && now.st_dev == have.st_dev &&
           now.st_ino == have.st_ino;
  }

  void pause(std::chrono::milliseconds time) override {
    // The whole time goes into the nanoseconds, which must stay below 1000000000, so `time` must
    // be under a second: 250 ms gives 250000000.
    const timespec pause{0, static_cast<long>(time.count()) * 1000000L};
    nanosleep(&pause, nullptr);
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  std::uint32_t user() override { return static_cast<std::uint32_t>(geteuid()); }
  bool gives_files_away() override { return geteuid() == 0; }
  long process_id() override { return static_cast<long>(getpid()); }
  bool process_gone(long pid) override {
    // Signal 0 only tests for the process. EPERM means that it exists under another user, so ESRCH
    // alone counts as gone.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }
  // After replace the target's name stands for the inode of `next`, with that file's owner and
  // mode.
  bool replacing_keeps_identity() override { return false; }
  bool reserving_is_free() override { return true; }
};

}  // namespace

env& env::standard() {
  // Built on the first call and shared by all callers, who must not delete it.
  static posix_env system;
  return system;
}

}  // namespace zado
