/*
 * Keeps a directory tree as one flat map from normalized path to a shared node, and answers the
 * env calls from it. A path call turns its path into a key, finds the node, following links where
 * the call asks for it, and checks the faults set on the env before it changes anything. Opening
 * wraps the node in a handle that reads, writes and locks it directly. Handles share the node's
 * bytes and lock counts, so two opens of one file see each other's writes and contend for its
 * locks. They also draw on the env's write budget, size limit and tick counter, so the env must
 * outlive them.
 */
#include "memory_env.h"

#include <algorithm>
#include <cstring>

namespace zado::testing_env {

namespace fs = std::filesystem;

namespace {

// What the node `n` is, as the system would tell it of a file.
file_identity identity_of(const node& n) {
  file_identity out;
  out.regular = n.kind == node::file;
  out.directory = n.kind == node::directory;
  out.link = n.kind == node::link;
  // Everything lies on one device, so two identities are told apart by inode alone.
  out.device = 1;
  out.inode = n.inode;
  out.links = n.links;
  out.owner = n.owner;
  out.group = n.group;
  out.mode = n.mode;
  out.size = n.bytes.size();
  return out;
}

// The key of `path` in the env's map: its lexically normal form, without a
// leading "./"; "." for the top directory.
std::string key_of(const fs::path& path) {
  std::string k = path.lexically_normal().generic_string();
  while (k.size() > 2 && k.compare(0, 2, "./") == 0) {
    k.erase(0, 2);
  }
  if (k.empty() || k == "./") {
    k = ".";
  }
  // "dir/sub/" keeps its slash when normalized; dropping it gives the same key as "dir/sub". A
  // lone "/" stays.
  if (k.size() > 1 && k.back() == '/') {
    k.pop_back();
  }
  return k;
}

// The key of the directory that holds `key`.
std::string parent_of(const std::string& key) {
  // "dir/a.txt" gives "dir"; "a.txt" has no slash and so lies in the top directory ".".
  const std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? "." : key.substr(0, slash);
}

// An open file of the memory env.
class memory_file final : public env_file {
 public:
  // Sharing ownership of the node keeps its bytes usable through this handle after the path is
  // removed or replaced, as an open file on POSIX.
  memory_file(memory_env& fs, std::shared_ptr<node> n, bool writable, bool at_end)
      : fs_(fs), node_(std::move(n)), writable_(writable), at_end_(at_end) {}
  // The lock goes here and not in close(), so it lasts as long as the handle object.
  ~memory_file() override { unlock(); }

  io_status read_at(std::uint64_t offset, char* to, std::size_t n, std::size_t& got) override {
    const std::string& b = node_->bytes;
    // Reading at or past the end gives 0 bytes and still ok. Testing the offset first keeps the
    // unsigned subtraction from wrapping: of 10 bytes, 4 asked at offset 8 give 2.
    got = offset >= b.size() ? 0 : std::min<std::size_t>(n, b.size() - offset);
    if (got > 0) {
      std::memcpy(to, b.data() + offset, got);
    }
    return io_status::ok;
  }

  io_status write_at(std::uint64_t offset, std::string_view bytes, std::size_t& done) override {
    done = 0;
    if (!writable_) {
      return io_status::not_permitted;
    }
    io_status fault = io_status::ok;
    std::size_t fits = bytes.size();
    // The size limit cuts first, then the budget may cut further and put its own fault in place of
    // this one. With a limit of 10, 5 bytes at offset 8 leave 2 that fit.
    if (fs_.size_limit && offset + fits > *fs_.size_limit) {
      fits = offset >= *fs_.size_limit ? 0 : static_cast<std::size_t>(*fs_.size_limit - offset);
      fault = io_status::no_space;
    }
    done = fs_.take_budget(fits, fault);
    std::string& b = node_->bytes;
    // A write beyond the end fills the gap with zeros; replace() below would throw if the offset
    // lay past the end.
    if (b.size() < offset + done) {
      b.resize(offset + done, '\0');
    }
    b.replace(offset, done, bytes.substr(0, done));
    node_->written = fs_.tick();
    return done == bytes.size() ? io_status::ok : fault;
  }

  io_status write(std::string_view bytes) override {
    std::size_t done = 0;
    // An appending handle looks up the end at each write, so it lands after what other handles
    // have added meanwhile.
    const std::uint64_t at = at_end_ ? node_->bytes.size() : position_;
    const io_status st = write_at(at, bytes, done);
    // Moves on by what was really put, so after a short write the next one continues behind those
    // bytes.
    position_ = at + done;
    return st;
  }

  io_status truncate(std::uint64_t size) override {
    if (!writable_) {
      return io_status::not_permitted;
    }
    // Growing fills with zeros. Neither the write budget nor the size limit is charged here.
    node_->bytes.resize(size, '\0');
    node_->written = fs_.tick();
    return io_status::ok;
  }

  io_status sync() override { return fs_.fail_sync ? io_status::other : io_status::ok; }

  io_status identity(file_identity& out) override {
    out = identity_of(*node_);
    return io_status::ok;
  }

  io_status set_owner(std::uint32_t owner, std::uint32_t group) override {
    if (owner != kKeep && owner != fs_.me && !fs_.root) {
      return io_status::not_permitted;  // only root gives files away
    }
    node_->owner = owner == kKeep ? node_->owner : owner;
    node_->group = group == kKeep ? node_->group : group;
    return io_status::ok;
  }

  io_status set_mode(std::uint32_t mode) override {
    node_->mode = mode;
    return io_status::ok;
  }

  io_status set_attribute(const std::string& name, std::string_view value) override {
    node_->attributes[name] = std::string(value);
    return io_status::ok;
  }

  lock_try try_lock(lock_kind kind) override {
    // Giving up its own lock first lets a handle go from shared to exclusive without blocking
    // itself. When the answer is busy, the handle is left with no lock at all.
    unlock();
    if (fs_.locked_elsewhere() || node_->exclusive_lock ||
        (kind == lock_kind::exclusive && node_->shared_locks > 0)) {
      return lock_try::busy;
    }
    if (kind == lock_kind::exclusive) {
      node_->exclusive_lock = true;
    } else {
      ++node_->shared_locks;
    }
    locked_ = kind;
    return lock_try::locked;
  }

  io_status close() override { return io_status::ok; }

 private:
  void unlock() {
    // An empty locked_ equals neither kind, so unlocking twice or without a lock changes no count.
    if (locked_ == lock_kind::exclusive) {
      node_->exclusive_lock = false;
    } else if (locked_ == lock_kind::shared) {
      --node_->shared_locks;
    }
    locked_.reset();
  }

  memory_env& fs_;
  std::shared_ptr<node> node_;
  bool writable_;
  bool at_end_;
  std::uint64_t position_ = 0;
  std::optional<lock_kind> locked_;
};

}  // namespace

memory_env::memory_env() {
  // The top directory must be there from the start, because open() creates a file only where the
  // parent's node is a directory.
  auto top = std::make_shared<node>();
  top->kind = node::directory;
  top->mode = 0755;
  top->owner = me;
  top->inode = next_inode_++;
  nodes_["."] = top;
}

std::optional<std::string> memory_env::read(const fs::path& path) const {
  const std::shared_ptr<node> n = find(path, true);
  if (n == nullptr || n->kind != node::file) {
    return std::nullopt;
  }
  return n->bytes;
}

void memory_env::write(const fs::path& path, const std::string& bytes) {
  std::shared_ptr<node> n = find(path, true);
  // An existing file keeps its inode, owner and mode. A link that leads nowhere also ends up here,
  // and the new file takes the link's own place.
  if (n == nullptr) {
    n = make(path, 0644);
  }
  n->bytes = bytes;
  n->written = tick();
}

std::shared_ptr<node> memory_env::at(const fs::path& path) const {
  // A link is returned as itself, not what it leads to.
  const auto it = nodes_.find(key_of(path));
  return it == nodes_.end() ? nullptr : it->second;
}

std::set<std::string> memory_env::names() const {
  std::set<std::string> out;
  for (const auto& [key, n] : nodes_) {
    if (key != "." && key.find('/') == std::string::npos) {
      out.insert(key);
    }
  }
  return out;
}

std::shared_ptr<node> memory_env::find(const fs::path& path, bool follow) const {
  std::string key = key_of(path);
  // The bound ends circles: links a and b that lead to each other give nullptr, which callers
  // report as not_found. Whole keys are looked up, so a link to a directory in the middle of a
  // path is not followed.
  for (int hop = 0; hop < 40; ++hop) {
    const auto it = nodes_.find(key);
    if (it == nodes_.end()) {
      return nullptr;
    }
    if (!follow || it->second->kind != node::link) {
      return it->second;
    }
    const fs::path to = it->second->bytes;
    // A relative link starts from the directory that holds it: "dir/l" leading to "../a.txt"
    // becomes "a.txt".
    key = key_of(to.is_absolute() ? to : fs::path(parent_of(key)) / to);
  }
  return nullptr;
}

std::shared_ptr<node> memory_env::make(const fs::path& path, std::uint32_t mode) {
  auto n = std::make_shared<node>();
  n->inode = next_inode_++;
  n->owner = me;
  n->group = me;
  n->mode = mode;
  n->written = tick();
  // Takes the place of any node under this key; handles already open keep the old one.
  nodes_[key_of(path)] = n;
  return n;
}

std::size_t memory_env::take_budget(std::size_t n, io_status& fault) {
  if (!write_budget) {
    return n;
  }
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, *write_budget));
  *write_budget -= k;
  // With a budget of 5, asking for 8 gives 5 and sets the fault. Asking for exactly 5 succeeds,
  // and the next write that has bytes to put fails.
  if (k < n) {
    fault = write_fault;
    if (fault_once) {
      write_budget.reset();
    }
  }
  return k;
}

io_status memory_env::open(const fs::path& path, open_mode mode, std::unique_ptr<env_file>& out) {
  // Runs before any lookup, so this open already sees what the hook changed.
  if (on_open) {
    on_open(path, mode);
  }
  const bool creates = mode == open_mode::create || mode == open_mode::create_append;
  const bool no_link = mode == open_mode::read_no_link || mode == open_mode::read_write;
  // Checked by the path as given, before links are followed and before the file is known to exist.
  if (held.count(key_of(path)) != 0) {
    return mode == open_mode::peek ? io_status::not_permitted : io_status::held;
  }
  if (creates) {
    const std::shared_ptr<node> dir = at(parent_of(key_of(path)));
    // Looks without following links, so even a link that leads nowhere counts as existing and
    // nothing is created through it.
    if (at(path) != nullptr) {
      return io_status::exists;
    }
    if (dir == nullptr || dir->kind != node::directory) {
      return io_status::not_found;
    }
    if (read_only_directory) {
      return io_status::not_permitted;
    }
    out = std::make_unique<memory_file>(*this, make(path, mode == open_mode::create ? 0600 : 0644),
                                        true, mode == open_mode::create_append);
    return io_status::ok;
  }
  // For the modes that follow no link, find() returns the link itself, which is refused just
  // below.
  const std::shared_ptr<node> n = find(path, !no_link);
  if (n == nullptr) {
    return io_status::not_found;
  }
  if (n->kind == node::link) {
    return io_status::not_permitted;  // no link followed
  }
  if (n->kind != node::file) {
    return io_status::other;
  }
  const bool writes = mode == open_mode::read_write || mode == open_mode::append;
  // The read_only flag is tested apart from the mode bits, so it stops root as well. Opening for
  // reading does not consult the mode bits.
  if (writes && (n->read_only || may(path, kMayWrite) != io_status::ok)) {
    return io_status::not_permitted;
  }
  out = std::make_unique<memory_file>(*this, n, writes, mode == open_mode::append);
  return io_status::ok;
}

io_status memory_env::identity(const fs::path& path, bool follow, file_identity& out) {
  const std::shared_ptr<node> n = find(path, follow);
  if (n == nullptr) {
    return io_status::not_found;
  }
  out = identity_of(*n);
  return io_status::ok;
}

io_status memory_env::stamp(const fs::path& path, file_stamp& out) {
  const std::shared_ptr<node> n = find(path, true);
  if (n == nullptr) {
    return io_status::not_found;
  }
  if (n->kind != node::file) {
    return io_status::other;
  }
  out.known = true;
  out.size = n->bytes.size();
  // A tick count and not a time of day, so two writes of the same size still give different
  // stamps.
  out.written = n->written;
  return io_status::ok;
}

io_status memory_env::read_link(const fs::path& path, fs::path& out) {
  const std::shared_ptr<node> n = find(path, false);
  if (n == nullptr || n->kind != node::link) {
    return n == nullptr ? io_status::not_found : io_status::other;
  }
  out = n->bytes;
  return io_status::ok;
}

io_status memory_env::may(const fs::path& path, unsigned bits) {
  const std::shared_ptr<node> n = find(path, true);
  if (n == nullptr) {
    return io_status::not_found;
  }
  if ((bits & kMayWrite) != 0 && held.count(key_of(path)) != 0) {
    return io_status::held;
  }
  // Directories share the one flag of the env; files have their own. This comes before the test
  // for root, which passes over mode bits only.
  const bool read_only = n->kind == node::directory ? read_only_directory : n->read_only;
  if ((bits & kMayWrite) != 0 && read_only) {
    return io_status::not_permitted;
  }
  if (root) {
    return io_status::ok;
  }
  // Only the owner's and the others' bits count; the group's are not consulted. Mode 0640 grants
  // its owner 6 (read and write) and another user 0.
  const std::uint32_t granted = n->owner == me ? (n->mode >> 6) & 7 : n->mode & 7;
  const std::uint32_t wanted = ((bits & kMayRead) != 0 ? 4u : 0u) |
                               ((bits & kMayWrite) != 0 ? 2u : 0u) |
                               ((bits & kMayEnter) != 0 ? 1u : 0u);
  return (granted & wanted) == wanted ? io_status::ok : io_status::not_permitted;
}

io_status memory_env::attributes(const fs::path& path,
                                 std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  const std::shared_ptr<node> n = find(path, true);
  if (n == nullptr) {
    return io_status::not_found;
  }
  out.assign(n->attributes.begin(), n->attributes.end());
  return io_status::ok;
}

io_status memory_env::attribute(const fs::path& path, const std::string& name, std::string& value) {
  const std::shared_ptr<node> n = find(path, true);
  if (n == nullptr || n->attributes.count(name) == 0) {
    return io_status::not_found;
  }
  value = n->attributes.at(name);
  return io_status::ok;
}

io_status memory_env::replace(const fs::path& next, const fs::path& target) {
  const std::shared_ptr<node> from = at(next);
  // A link at the target is not followed: the link itself is replaced, and the file it led to
  // stays.
  const std::shared_ptr<node> to = find(target, false);
  if (from == nullptr) {
    return io_status::not_found;
  }
  if (held.count(key_of(target)) != 0) {
    return io_status::held;
  }
  if (fail_replace || read_only_directory) {
    return fail_replace ? io_status::other : io_status::not_permitted;
  }
  // The new file takes over owner, group, mode and attributes, but keeps its own inode.
  if (keeps_identity && to != nullptr) {
    if (to->read_only) {
      return io_status::not_permitted;  // as Windows refuses
    }
    from->owner = to->owner;
    from->group = to->group;
    from->mode = to->mode;
    from->attributes = to->attributes;
  }
  // Handles open on the old target go on with the old node; a new open finds the new one.
  nodes_[key_of(target)] = from;
  nodes_.erase(key_of(next));
  return io_status::ok;
}

io_status memory_env::remove(const fs::path& path) {
  if (held.count(key_of(path)) != 0) {
    return io_status::held;
  }
  if (read_only_directory) {
    return io_status::not_permitted;
  }
  // Takes away just this name. A link goes without its target, and open handles keep their node.
  return nodes_.erase(key_of(path)) != 0 ? io_status::ok : io_status::not_found;
}

io_status memory_env::resize(const fs::path& path, std::uint64_t size) {
  const std::shared_ptr<node> n = find(path, true);
  if (n == nullptr || n->kind != node::file) {
    return n == nullptr ? io_status::not_found : io_status::other;
  }
  if (n->read_only) {
    return io_status::not_permitted;
  }
  n->bytes.resize(size, '\0');
  n->written = tick();
  return io_status::ok;
}

io_status memory_env::list(const fs::path& dir, std::vector<directory_entry>& out) {
  out.clear();
  const std::string key = key_of(dir);
  for (const auto& [k, n] : nodes_) {
    // Comparing parents picks direct children only. A directory that does not exist gives an empty
    // list and ok.
    if (k != "." && parent_of(k) == key) {
      const std::size_t slash = k.rfind('/');
      out.push_back(
          {slash == std::string::npos ? k : k.substr(slash + 1), n->kind != node::directory});
    }
  }
  return io_status::ok;
}

std::unique_ptr<env_file> memory_env::open_lock(const fs::path& lock_path, const fs::path& target) {
  std::shared_ptr<node> n = find(lock_path, false);
  if (n == nullptr && !read_only_directory) {
    n = make(lock_path, 0644);
  }
  // Where the lock file cannot be made, or a link or directory has its place, the target itself is
  // locked. Copies that come to the same node contend there.
  if (n == nullptr || n->kind != node::file) {
    n = find(target, true);
  }
  if (n == nullptr || n->kind != node::file) {
    return nullptr;
  }
  // Opened as not writable: the handle can lock, but its writes are refused.
  return std::make_unique<memory_file>(*this, n, false, false);
}

}  // namespace zado::testing_env
