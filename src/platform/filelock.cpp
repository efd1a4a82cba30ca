/*
 * Links are followed first, so that copies naming the grade file by different links meet at one
 * lock file. That file is then opened, polled and checked again in a loop. The handle passes to
 * the returned object only once its lock is won on the file still in place.
 */
#include "platform/filelock.h"

namespace zado {

namespace fs = std::filesystem;

namespace {

// How long a copy sleeps between two tries for a lock.
constexpr std::chrono::milliseconds kPoll{10};

}  // namespace

fs::path link_target(env& fs, const fs::path& file) {
  fs::path at = file;
  for (int hop = 0; hop < 40; ++hop) {
    file_identity id;
    if (fs.identity(at, false, id) != io_status::ok || !id.link) {
      return at;
    }
    fs::path next;
    if (fs.read_link(at, next) != io_status::ok) {
      return file;
    }
    // A relative target counts from the link's own directory: /a/g leading to b/h gives /a/b/h.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return file;
}

file_lock file_lock::take(env& fs, const fs::path& file, lock_kind kind,
                          std::chrono::milliseconds wait) {
  file_lock lock;
  lock.kind_ = kind;
  const fs::path target = link_target(fs, file);
  file_identity id;
  if (kind == lock_kind::shared && fs.identity(target, true, id) != io_status::ok) {
    return lock;
  }
  fs::path lock_path = target;
  lock_path += ".lock";
  // Set once, so that rounds repeated for a replaced lock file share one wait.
  const auto deadline = fs.now() + wait;
  for (;;) {
    std::unique_ptr<env_file> h = fs.open_lock(lock_path, target);
    if (h == nullptr) {
      return lock;
    }
    // Tried before the clock is read, so a wait of zero still gets one try.
    lock_try got = h->try_lock(kind);
    while (got == lock_try::busy && fs.now() < deadline) {
      fs.pause(kPoll);
      got = h->try_lock(kind);
    }
    if (got == lock_try::impossible) {
      return lock;
    }
    if (got == lock_try::busy) {
      lock.timed_out_ = true;
      return lock;
    }
    // Otherwise h closes as the round ends, and the next round opens the path afresh.
    if (fs.still_in_place(*h, lock_path, target)) {
      lock.handle_ = std::move(h);
      return lock;
    }
  }
}

}  // namespace zado
