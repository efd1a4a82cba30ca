// The env of Windows: the C runtime's descriptors (text mode for what is
// written, as the grade file is written on Windows), LockFileEx on a byte
// far past any grade file's end, ReplaceFileW, and a short wait wherever
// another program holds the file open (a sharing violation).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/env.h"

namespace zado {

namespace fs = std::filesystem;

namespace {

// How long a copy waits for another program that holds the grade file open
// (Windows' sharing violation) before it tells the user.
constexpr std::chrono::milliseconds kHeldWait{2000};

// The status that the C runtime's `error` (an errno) stands for.
io_status status_of(int error) {
  switch (error) {
    case 0:
      return io_status::ok;
    case ENOENT:
      return io_status::not_found;
    case EACCES:
    case EPERM:
      return io_status::not_permitted;
    case ENOSPC:
    case EFBIG:
      return io_status::no_space;
    case EEXIST:
      return io_status::exists;
    default:
      return io_status::other;
  }
}

// The status of a std::filesystem failure `ec`.
io_status status_of(const std::error_code& ec) {
  if (!ec) {
    return io_status::ok;
  }
  if (ec == std::errc::no_such_file_or_directory) {
    return io_status::not_found;
  }
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return io_status::not_permitted;
  }
  return io_status::other;
}

// True when `path` cannot be opened for `access` because another program
// holds it open without sharing that (or holds a lock on it).
bool sharing_violation(const fs::path& path, DWORD access) {
  HANDLE h =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Calls `open` (a descriptor, -1 on failure) until it gives one, or fails
// for another reason than a sharing violation on `path` for `access`, or
// kHeldWait has passed (held then).
template <typename Open>
io_status open_waiting(const fs::path& path, DWORD access, int& fd, Open open) {
  const auto deadline = std::chrono::steady_clock::now() + kHeldWait;
  for (;;) {
    fd = open();
    if (fd >= 0) {
      return io_status::ok;
    }
    const int error = errno;
    if (!sharing_violation(path, access)) {
      return status_of(error);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return io_status::held;
    }
    Sleep(50);
  }
}

// True when another program still holds `path` for `access` after the wait.
bool held_after_wait(const fs::path& path, DWORD access) {
  const auto deadline = std::chrono::steady_clock::now() + kHeldWait;
  while (sharing_violation(path, access)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return true;
    }
    Sleep(50);
  }
  return false;
}

// True when `path` has the read-only attribute.
bool read_only(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// A descriptor of the C runtime.
class crt_file final : public env_file {
 public:
  explicit crt_file(int fd) : fd_(fd) {}
  ~crt_file() override {
    if (fd_ >= 0) {
      _close(fd_);
    }
  }

  io_status read_at(std::uint64_t offset, char* to, std::size_t n, std::size_t& got) override {
    got = 0;
    if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
      return status_of(errno);
    }
    while (got < n) {
      const unsigned room = static_cast<unsigned>(std::min<std::size_t>(n - got, 1u << 30));
      const int r = _read(fd_, to + got, room);
      if (r < 0) {
        return status_of(errno);
      }
      if (r == 0) {
        break;
      }
      got += static_cast<std::size_t>(r);
    }
    return io_status::ok;
  }

  io_status write_at(std::uint64_t offset, std::string_view bytes, std::size_t& done) override {
    done = 0;
    if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
      return status_of(errno);
    }
    const io_status st = write(bytes);
    done = st == io_status::ok ? bytes.size() : 0;
    return st;
  }

  io_status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const unsigned room = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
      const int n = _write(fd_, bytes.data(), room);
      if (n <= 0) {
        return n < 0 ? status_of(errno) : io_status::no_space;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return io_status::ok;
  }

  io_status truncate(std::uint64_t size) override {
    return _chsize_s(fd_, static_cast<__int64>(size)) == 0 ? io_status::ok : status_of(errno);
  }

  io_status sync() override { return _commit(fd_) == 0 ? io_status::ok : status_of(errno); }

  io_status identity(file_identity& out) override {
    struct _stat64 st;
    if (_fstat64(fd_, &st) != 0) {
      return status_of(errno);
    }
    out = file_identity{};
    out.regular = (st.st_mode & _S_IFREG) != 0;
    out.directory = (st.st_mode & _S_IFDIR) != 0;
    out.links = 1;
    out.size = static_cast<std::uint64_t>(st.st_size);
    return io_status::ok;
  }

  // The replacement keeps the file's identity on Windows: nothing is given.
  io_status set_owner(std::uint32_t, std::uint32_t) override { return io_status::other; }
  io_status set_mode(std::uint32_t) override { return io_status::other; }
  io_status set_attribute(const std::string&, std::string_view) override {
    return io_status::other;
  }
  lock_try try_lock(lock_kind) override { return lock_try::impossible; }

  io_status close() override {
    const int fd = fd_;
    fd_ = -1;
    return _close(fd) == 0 ? io_status::ok : status_of(errno);
  }

 private:
  int fd_;
};

// A byte far past the end of any grade file, so that a lock on the grade
// file itself never covers a byte the program reads or writes.
OVERLAPPED lock_range() {
  OVERLAPPED where{};
  where.OffsetHigh = 0x7FFFFFFF;
  return where;
}

// A handle opened to be locked, released and closed when it goes.
class lock_file final : public env_file {
 public:
  explicit lock_file(HANDLE h) : h_(h) {}
  ~lock_file() override {
    if (locked_) {
      OVERLAPPED where = lock_range();
      UnlockFileEx(h_, 0, 1, 0, &where);
    }
    CloseHandle(h_);
  }

  lock_try try_lock(lock_kind kind) override {
    OVERLAPPED where = lock_range();
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == lock_kind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(h_, flags, 0, 1, 0, &where) != 0) {
      locked_ = true;
      return lock_try::locked;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? lock_try::busy : lock_try::impossible;
  }

  // Only locked: nothing is read or written through it.
  io_status read_at(std::uint64_t, char*, std::size_t, std::size_t& got) override {
    got = 0;
    return io_status::other;
  }
  io_status write_at(std::uint64_t, std::string_view, std::size_t& done) override {
    done = 0;
    return io_status::other;
  }
  io_status write(std::string_view) override { return io_status::other; }
  io_status truncate(std::uint64_t) override { return io_status::other; }
  io_status sync() override { return io_status::other; }
  io_status identity(file_identity&) override { return io_status::other; }
  io_status set_owner(std::uint32_t, std::uint32_t) override { return io_status::other; }
  io_status set_mode(std::uint32_t) override { return io_status::other; }
  io_status set_attribute(const std::string&, std::string_view) override {
    return io_status::other;
  }
  io_status close() override { return io_status::ok; }

 private:
  HANDLE h_;
  bool locked_ = false;
};

// The descriptor of `path` opened as `mode` says, waiting for another
// program that holds it where the mode reads or appends.
io_status open_as(const fs::path& path, open_mode mode, int& fd) {
  const wchar_t* name = path.c_str();
  switch (mode) {
    case open_mode::read:
      return open_waiting(path, GENERIC_READ, fd,
                          [&] { return _wopen(name, _O_RDONLY | _O_BINARY); });
    case open_mode::peek:
      fd = _wopen(name, _O_RDONLY | _O_BINARY);
      return fd >= 0 ? io_status::ok : status_of(errno);
    case open_mode::append:
      return open_waiting(path, GENERIC_WRITE, fd,
                          [&] { return _wopen(name, _O_WRONLY | _O_APPEND | _O_TEXT); });
    case open_mode::create_append:
      return open_waiting(path, GENERIC_WRITE, fd, [&] {
        return _wopen(name, _O_WRONLY | _O_APPEND | _O_CREAT | _O_EXCL | _O_TEXT,
                      _S_IREAD | _S_IWRITE);
      });
    case open_mode::create:
      fd = _wopen(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
      return fd >= 0 ? io_status::ok : status_of(errno);
    case open_mode::read_no_link:
    case open_mode::read_write:
      break;  // nothing is written in place on Windows
  }
  fd = -1;
  return io_status::other;
}

class windows_env final : public env {
 public:
  io_status open(const fs::path& path, open_mode mode, std::unique_ptr<env_file>& out) override {
    int fd = -1;
    const io_status st = open_as(path, mode, fd);
    if (st == io_status::ok) {
      out = std::make_unique<crt_file>(fd);
    }
    return st;
  }

  io_status identity(const fs::path& path, bool follow, file_identity& out) override {
    std::error_code ec;
    const fs::file_status st = follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) {
      return io_status::not_found;
    }
    if (ec) {
      return status_of(ec);
    }
    out = file_identity{};
    out.regular = st.type() == fs::file_type::regular;
    out.directory = st.type() == fs::file_type::directory;
    out.link = st.type() == fs::file_type::symlink;
    out.links = 1;
    out.size = out.regular ? fs::file_size(path, ec) : 0;
    return io_status::ok;
  }

  io_status stamp(const fs::path& path, file_stamp& out) override {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
      return status_of(ec);
    }
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) {
      return status_of(ec);
    }
    out.size = size;
    out.written = static_cast<std::int64_t>(written.time_since_epoch().count());
    out.known = true;
    return io_status::ok;
  }

  io_status read_link(const fs::path& path, fs::path& out) override {
    std::error_code ec;
    out = fs::read_symlink(path, ec);
    return status_of(ec);
  }

  io_status may(const fs::path& path, unsigned bits) override {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return io_status::not_found;
    }
    if ((bits & kMayWrite) != 0) {
      if (read_only(path)) {
        return io_status::not_permitted;
      }
      if (held_after_wait(path, GENERIC_WRITE)) {
        return io_status::held;
      }
    }
    return io_status::ok;
  }

  io_status attributes(const fs::path&,
                       std::vector<std::pair<std::string, std::string>>& out) override {
    out.clear();
    return io_status::ok;
  }

  io_status attribute(const fs::path&, const std::string&, std::string&) override {
    return io_status::not_found;
  }

  // ReplaceFileW keeps the file's security and attributes; a file with the
  // read-only attribute is never replaced, as Windows itself refuses.
  io_status replace(const fs::path& next, const fs::path& target) override {
    if (read_only(target)) {
      return io_status::not_permitted;
    }
    if (held_after_wait(target, GENERIC_WRITE)) {
      return io_status::held;
    }
    // A bare file name fails; the full paths do.
    std::error_code ec;
    const fs::path full_target = fs::absolute(target, ec);
    const fs::path full_next = fs::absolute(next, ec);
    if (ReplaceFileW(full_target.c_str(), full_next.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) == 0) {
      return GetLastError() == ERROR_SHARING_VIOLATION ? io_status::held : io_status::other;
    }
    return io_status::ok;
  }

  io_status remove(const fs::path& path) override {
    std::error_code ec;
    fs::remove(path, ec);
    return status_of(ec);
  }

  io_status resize(const fs::path& path, std::uint64_t size) override {
    std::error_code ec;
    fs::resize_file(path, size, ec);
    return status_of(ec);
  }

  io_status list(const fs::path& dir, std::vector<directory_entry>& out) override {
    out.clear();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::file_type type = it->symlink_status(ec).type();
      out.push_back({it->path().filename().string(),
                     type == fs::file_type::regular || type == fs::file_type::symlink});
    }
    return status_of(ec);
  }

  void sync_directory(const fs::path&) override {}

  std::unique_ptr<env_file> open_lock(const fs::path& lock_path, const fs::path& target) override {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      h = CreateFileW(lock_path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
      // A save renames over the grade file while this handle is open.
      h = CreateFileW(target.c_str(), GENERIC_READ, share | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return h == INVALID_HANDLE_VALUE ? nullptr : std::make_unique<lock_file>(h);
  }

  // Windows keeps a file that a handle holds open in its place: the handle
  // locked is always the one the name leads to.
  bool still_in_place(env_file&, const fs::path&, const fs::path&) override { return true; }

  void pause(std::chrono::milliseconds time) override { Sleep(static_cast<DWORD>(time.count())); }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  std::uint32_t user() override { return 0; }
  bool gives_files_away() override { return false; }
  long process_id() override { return static_cast<long>(_getpid()); }
  bool process_gone(long) override { return true; }
  bool replacing_keeps_identity() override { return true; }
  bool reserving_is_free() override { return false; }
};

}  // namespace

env& env::standard() {
  static windows_env system;
  return system;
}

}  // namespace zado
