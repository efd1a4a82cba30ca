#include "platform/filelock.h"

#include <cstdint>
#include <system_error>

#ifdef _WIN32
#include "platform/winapi.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace zado {

namespace fs = std::filesystem;

namespace {

// How long a copy sleeps between two tries for a lock.
constexpr std::chrono::milliseconds kPoll{10};

// The lock this process holds, so that a lock taken within it is covered.
struct outer_lock {
  bool held = false;
  fs::path target;
  lock_kind kind = lock_kind::shared;
};
outer_lock outer;

void pause() {
#ifdef _WIN32
  winapi::Sleep(static_cast<unsigned long>(kPoll.count()));
#else
  const timespec pause{0, static_cast<long>(kPoll.count()) * 1000000L};
  nanosleep(&pause, nullptr);
#endif
}

// What one try for a lock came to.
enum class attempt {
  locked,     // the handle is locked
  busy,       // another process holds it
  impossible  // the lock cannot be taken at all; the handle is closed
};

#ifdef _WIN32

using handle = void*;
constexpr std::intptr_t kInvalid = -1;

bool valid(handle h) {
  return reinterpret_cast<std::intptr_t>(h) != kInvalid;
}

// A byte far past the end of any grade file, so that a lock on the grade
// file itself never covers a byte the program reads or writes.
winapi::overlapped lock_range() {
  winapi::overlapped where;
  where.offset_high = 0x7FFFFFFF;
  return where;
}

// The lock file opened for writing (made when missing), else for reading;
// else the grade file. Invalid when none can be opened.
handle open_lock(const fs::path& target, const fs::path& lock_path) {
  const unsigned long share = winapi::kFileShareRead | winapi::kFileShareWrite;
  handle h =
      winapi::CreateFileW(lock_path.c_str(), winapi::kGenericRead | winapi::kGenericWrite, share,
                          nullptr, winapi::kOpenAlways, winapi::kFileAttributeNormal, nullptr);
  if (!valid(h)) {
    h = winapi::CreateFileW(lock_path.c_str(), winapi::kGenericRead, share, nullptr,
                            winapi::kOpenExisting, winapi::kFileAttributeNormal, nullptr);
  }
  if (!valid(h)) {
    // A save renames over the grade file while this handle is open.
    h = winapi::CreateFileW(target.c_str(), winapi::kGenericRead, share | winapi::kFileShareDelete,
                            nullptr, winapi::kOpenExisting, winapi::kFileAttributeNormal, nullptr);
  }
  return h;
}

attempt try_lock(handle h, lock_kind kind) {
  winapi::overlapped where = lock_range();
  const unsigned long flags = winapi::kLockfileFailImmediately |
                              (kind == lock_kind::exclusive ? winapi::kLockfileExclusiveLock : 0);
  if (winapi::LockFileEx(h, flags, 0, 1, 0, &where) != 0) {
    return attempt::locked;
  }
  if (winapi::GetLastError() == winapi::kErrorLockViolation) {
    return attempt::busy;
  }
  winapi::CloseHandle(h);
  return attempt::impossible;
}

// Windows keeps a file that a handle holds open in its place: the handle
// locked is always the one the name leads to.
bool still_in_place(handle, const fs::path&, const fs::path&) {
  return true;
}

void release(handle h) {
  winapi::overlapped where = lock_range();
  winapi::UnlockFileEx(h, 0, 1, 0, &where);
  winapi::CloseHandle(h);
}

std::intptr_t to_value(handle h) {
  return reinterpret_cast<std::intptr_t>(h);
}

handle from_value(long long v) {
  return reinterpret_cast<handle>(static_cast<std::intptr_t>(v));
}

#else

using handle = int;

bool valid(handle fd) {
  return fd >= 0;
}

// Opens `path` with `flags`, keeping the descriptor only when it is a
// regular file; -1 otherwise. O_NONBLOCK: a pipe put there never blocks.
int open_regular(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The lock file opened for writing (made when missing), else for reading;
// else the grade file. A link put in the lock file's place is not followed,
// and one that is there is opened without O_CREAT: in a sticky directory the
// kernel may refuse that on another user's file (fs.protected_regular).
// -1 when none can be opened.
int open_lock(const fs::path& target, const fs::path& lock_path) {
  int fd = open_regular(lock_path, O_RDWR | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = open_regular(lock_path, O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) {
      fd = open_regular(lock_path, O_RDWR | O_NOFOLLOW);
    }
  }
  if (fd < 0) {
    fd = open_regular(lock_path, O_RDONLY | O_NOFOLLOW);
  }
  if (fd < 0) {
    fd = open_regular(target, O_RDONLY);
  }
  return fd;
}

attempt try_lock(int fd, lock_kind kind) {
  const int how = (kind == lock_kind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    if (flock(fd, how) == 0) {
      return attempt::locked;
    }
    if (errno == EWOULDBLOCK) {
      return attempt::busy;
    }
    if (errno != EINTR) {
      ::close(fd);
      return attempt::impossible;
    }
  }
}

// True when `fd` is still the file at `lock_path` (or, where the grade file
// itself was locked, at `target`): a lock file removed, or a grade file
// renamed over, while this copy waited, locks nothing any other copy sees.
bool still_in_place(int fd, const fs::path& lock_path, const fs::path& target) {
  struct stat have;
  struct stat now;
  if (fstat(fd, &have) != 0) {
    return false;
  }
  if (lstat(lock_path.c_str(), &now) == 0 && now.st_dev == have.st_dev &&
      now.st_ino == have.st_ino) {
    return true;
  }
  return stat(target.c_str(), &now) == 0 && now.st_dev == have.st_dev && now.st_ino == have.st_ino;
}

void release(int fd) {
  ::close(fd);
}

std::intptr_t to_value(int fd) {
  return fd;
}

int from_value(long long v) {
  return static_cast<int>(v);
}

#endif

}  // namespace

fs::path link_target(const fs::path& file) {
  fs::path at = file;
  std::error_code ec;
  for (int hop = 0; hop < 40; ++hop) {
    if (!fs::is_symlink(at, ec)) {
      return at;
    }
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) {
      return file;
    }
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return file;
}

file_lock file_lock::take(const fs::path& file, lock_kind kind, std::chrono::milliseconds wait) {
  file_lock lock;
  const fs::path target = link_target(file);
  if (outer.held && outer.target == target &&
      (outer.kind == lock_kind::exclusive || kind == lock_kind::shared)) {
    return lock;
  }
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  if (kind == lock_kind::shared && !exists) {
    return lock;
  }
  fs::path lock_path = target;
  lock_path += ".lock";
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const handle h = open_lock(target, lock_path);
    if (!valid(h)) {
      return lock;
    }
    attempt got = try_lock(h, kind);
    while (got == attempt::busy && std::chrono::steady_clock::now() < deadline) {
      pause();
      got = try_lock(h, kind);
    }
    if (got == attempt::impossible) {
      return lock;
    }
    if (got == attempt::busy) {
      release(h);
      lock.timed_out_ = true;
      return lock;
    }
    if (still_in_place(h, lock_path, target)) {
      lock.handle_ = to_value(h);
      break;
    }
    release(h);
  }
  if (!outer.held) {
    outer = outer_lock{true, target, kind};
    lock.outer_ = true;
  }
  return lock;
}

file_lock::file_lock(file_lock&& other) noexcept
    : handle_(other.handle_), outer_(other.outer_), timed_out_(other.timed_out_) {
  other.handle_ = kNone;
  other.outer_ = false;
}

file_lock::~file_lock() {
  if (handle_ != kNone) {
    release(from_value(handle_));
  }
  if (outer_) {
    outer = outer_lock{};
  }
}

}  // namespace zado
