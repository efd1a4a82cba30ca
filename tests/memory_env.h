// A file system in memory for the tests of the store: files, directories
// and symbolic links in one directory tree, locks, owners and modes, and
// faults made on purpose (a full disk after some bytes, a short write, a
// failing replace, a lock another copy holds (for ever or for a while), a
// file-size limit, a file another program holds, a read-only file or
// directory, and a hook that runs at every open, to play another copy or
// program between two reads). Its clock moves only when a lock is
// waited for, so a wait of seconds takes none.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/env.h"

namespace zado::testing_env {

// A file, a directory or a link of the memory env.
struct node {
  enum kind_t { file, directory, link } kind = file;
  std::string bytes;  // a file's contents, or where a link leads
  std::uint64_t inode = 0;
  std::uint64_t links = 1;
  std::uint32_t owner = 1000;
  std::uint32_t group = 1000;
  std::uint32_t mode = 0644;
  bool read_only = false;    // writes and replacements refused
  std::int64_t written = 0;  // the tick of the last write
  std::map<std::string, std::string> attributes;
  int shared_locks = 0;
  bool exclusive_lock = false;
};

class memory_env final : public env {
 public:
  memory_env();

  // The contents of the file `path`; nullopt where there is none.
  std::optional<std::string> read(const std::filesystem::path& path) const;
  // Makes `path` a file of `bytes` (a new one where it was missing).
  void write(const std::filesystem::path& path, const std::string& bytes);
  // The node at `path`; nullptr where there is none.
  std::shared_ptr<node> at(const std::filesystem::path& path) const;
  // The names in the top directory.
  std::set<std::string> names() const;

  // Faults. Bytes that writes may still put anywhere before they fail with
  // `write_fault` (no_space: a full disk), a write that reaches the limit
  // putting only what fits; where `fault_once`, the limit goes after the
  // first failure (a short write, and the disk fine again).
  std::optional<std::uint64_t> write_budget;
  io_status write_fault = io_status::no_space;
  bool fault_once = false;
  bool fail_replace = false;      // every replace fails
  bool fail_sync = false;         // every sync fails
  bool other_copy_locks = false;  // another copy holds every lock
  // Another copy holds every lock until the env's clock reaches this time.
  std::optional<std::chrono::steady_clock::time_point> other_copy_locks_until;
  // The largest file a write may make, as a file-size limit (ulimit -f): a
  // write past it puts what fits below it and fails with no_space.
  std::optional<std::uint64_t> size_limit;
  std::set<std::string> held;        // files another program holds open
  bool read_only_directory = false;  // nothing can be made or removed
  std::function<void(const std::filesystem::path&, open_mode)> on_open;  // runs at every open

  // Who this process is, and the system's ways.
  std::uint32_t me = 1000;
  bool root = false;
  bool keeps_identity = false;  // a replacement keeps the identity (as Windows)
  std::set<long> live_processes;

  // env
  io_status open(const std::filesystem::path& path, open_mode mode,
                 std::unique_ptr<env_file>& out) override;
  io_status identity(const std::filesystem::path& path, bool follow, file_identity& out) override;
  io_status stamp(const std::filesystem::path& path, file_stamp& out) override;
  io_status read_link(const std::filesystem::path& path, std::filesystem::path& out) override;
  io_status may(const std::filesystem::path& path, unsigned bits) override;
  io_status attributes(const std::filesystem::path& path,
                       std::vector<std::pair<std::string, std::string>>& out) override;
  io_status attribute(const std::filesystem::path& path, const std::string& name,
                      std::string& value) override;
  io_status replace(const std::filesystem::path& next,
                    const std::filesystem::path& target) override;
  io_status remove(const std::filesystem::path& path) override;
  io_status resize(const std::filesystem::path& path, std::uint64_t size) override;
  io_status list(const std::filesystem::path& dir, std::vector<directory_entry>& out) override;
  void sync_directory(const std::filesystem::path&) override {}
  std::unique_ptr<env_file> open_lock(const std::filesystem::path& lock_path,
                                      const std::filesystem::path& target) override;
  bool still_in_place(env_file&, const std::filesystem::path&,
                      const std::filesystem::path&) override {
    return true;
  }
  void pause(std::chrono::milliseconds time) override { clock_ += time; }
  std::chrono::steady_clock::time_point now() override { return clock_; }
  std::uint32_t user() override { return me; }
  bool gives_files_away() override { return root; }
  long process_id() override { return 4242; }
  bool process_gone(long pid) override { return pid != 4242 && live_processes.count(pid) == 0; }
  bool replacing_keeps_identity() override { return keeps_identity; }
  bool reserving_is_free() override { return true; }

  // Takes up to `n` bytes of the write budget; how many may be written, and
  // in `fault` the status of the failure where fewer than `n`.
  std::size_t take_budget(std::size_t n, io_status& fault);
  // True while another copy holds the locks (other_copy_locks, or until
  // other_copy_locks_until).
  bool locked_elsewhere() const {
    return other_copy_locks || (other_copy_locks_until && clock_ < *other_copy_locks_until);
  }
  // The next tick of the clock of writes.
  std::int64_t tick() { return ++ticks_; }

 private:
  // The node `path` leads to, links followed where `follow`.
  std::shared_ptr<node> find(const std::filesystem::path& path, bool follow) const;
  // Makes a file at `path`.
  std::shared_ptr<node> make(const std::filesystem::path& path, std::uint32_t mode);

  std::map<std::string, std::shared_ptr<node>> nodes_;  // by the path's lexically normal form
  std::uint64_t next_inode_ = 1;
  std::int64_t ticks_ = 0;
  std::chrono::steady_clock::time_point clock_{};
};

}  // namespace zado::testing_env
