// The lock that copies of the grade book sharing one grade file take around
// every open of it: exclusive for a write, shared for a read, held only for
// the operation itself and never while a question waits. It is an advisory
// lock on an empty lock file beside the file the grade file's name leads to
// (its name with ".lock" added), which the system releases when a process
// ends, however it ends; where no lock file can be opened or made, the grade
// file itself is locked. A lock that is not granted in time is a value, not
// an error thrown. What runs under a lock is handed the lock; nothing takes
// it a second time.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/env.h"

namespace zado {

// How long a copy waits for another copy's lock before it gives up.
inline constexpr std::chrono::milliseconds kLockWait{5000};

// The file `file` names in `fs`, its symbolic links followed to the end (also
// to a target that does not exist yet); `file` itself when it is no link, or
// when its links go round in a loop.
std::filesystem::path link_target(env& fs, const std::filesystem::path& file);

// A lock taken on the grade file `file`, released when the object goes.
class file_lock {
 public:
  // Takes a lock of `kind` on `file` in `fs`, polling for up to `wait`. A
  // shared lock where `file` does not exist is no lock, and creates no lock
  // file; so is a lock where neither a lock file nor `file` can be opened
  // (every open of `file` then fails too). timed_out() tells when another
  // process held the lock for all of `wait`.
  static file_lock take(env& fs, const std::filesystem::path& file, lock_kind kind,
                        std::chrono::milliseconds wait = kLockWait);

  file_lock(file_lock&& other) noexcept = default;
  file_lock& operator=(file_lock&&) = delete;
  file_lock(const file_lock&) = delete;
  ~file_lock() = default;

  // True when another process held the lock for the whole wait.
  bool timed_out() const { return timed_out_; }
  // True when this object holds a lock (not no lock).
  bool held() const { return handle_ != nullptr; }
  // The kind asked for.
  lock_kind kind() const { return kind_; }

 private:
  file_lock() = default;

  std::unique_ptr<env_file> handle_;  // the file locked; closing it releases the lock
  lock_kind kind_ = lock_kind::shared;
  bool timed_out_ = false;
};

}  // namespace zado
