#include "gradefile/journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "gradefile/identity.h"
#include "platform/filelock.h"

namespace zado {

namespace fs = std::filesystem;

namespace {

// Where a replacement keeps the file's identity itself (Windows), a save
// never writes in place, and so no journal is ever made or looked for.
bool no_journals(env& fs) {
  return fs.replacing_keeps_identity();
}

constexpr char kMagic[8] = {'Z', 'A', 'D', 'O', 'J', 'N', 'L', '1'};

// The journal's head: what file it belongs to and what part of it it holds.
// The old bytes follow it, then the checksum of the head and the bytes.
struct journal_head {
  char magic[8];
  std::uint64_t device;
  std::uint64_t inode;
  std::uint64_t old_size;
  std::uint64_t offset;  // the first changed byte; the old bytes are from here to old_size
};

// FNV-1a, 64 bits, continued from `hash`.
std::uint64_t checksum(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < size; ++k) {
    hash = (hash ^ p[k]) * 0x100000001B3ULL;
  }
  return hash;
}
constexpr std::uint64_t kChecksumStart = 0xCBF29CE484222325ULL;

fs::path journal_of(const fs::path& target) {
  fs::path j = target;
  j += ".journal";
  return j;
}

// Writes all of `size` bytes at `offset`; false on failure. Where `reached`
// is given, it is moved past every byte written, also before a failure.
bool write_at(env_file& file, const char* data, std::size_t size, std::uintmax_t offset,
              std::uintmax_t* reached = nullptr) {
  std::size_t done = 0;
  const io_status st = file.write_at(offset, std::string_view(data, size), done);
  if (reached != nullptr && done > 0) {
    *reached = std::max(*reached, offset + done);
  }
  return st == io_status::ok;
}

// Reads exactly `size` bytes at `offset`; false when fewer are there.
bool read_at(env_file& file, char* data, std::size_t size, std::uintmax_t offset) {
  std::size_t got = 0;
  return file.read_at(offset, data, size, got) == io_status::ok && got == size;
}

// The journal `journal` read whole for the file of `of`: its head in `head`
// and its old bytes in `bytes`; false where it is empty, for another file, or
// not whole.
bool read_journal(env_file& journal, const file_identity& of, journal_head& head,
                  std::string& bytes) {
  file_identity st;
  if (journal.identity(st) != io_status::ok || st.size < sizeof head + 8 ||
      !read_at(journal, reinterpret_cast<char*>(&head), sizeof head, 0) ||
      std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 || head.device != of.device ||
      head.inode != of.inode || head.offset > head.old_size ||
      st.size != sizeof head + (head.old_size - head.offset) + 8) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(head.old_size - head.offset));
  std::uint64_t stored = 0;
  if (!read_at(journal, bytes.data(), bytes.size(), sizeof head) ||
      !read_at(journal, reinterpret_cast<char*>(&stored), sizeof stored,
               sizeof head + bytes.size())) {
    return false;
  }
  const std::uint64_t sum =
      checksum(checksum(kChecksumStart, &head, sizeof head), bytes.data(), bytes.size());
  return sum == stored;
}

// Empties the journal `journal` at `path` and removes it where the directory
// lets this user (in a sticky directory only its owner may).
void retire(env& fs, env_file& journal, const fs::path& path) {
  if (journal.truncate(0) == io_status::ok) {
    journal.sync();
  }
  fs.remove(path);
}

}  // namespace

io_status file_reader::open(env& fs, const fs::path& target) {
  if (const io_status st = fs.open(target, open_mode::read, file_); st != io_status::ok) {
    return st;
  }
  if (!journal_left(fs, target)) {
    return io_status::ok;
  }
  // A copy died while writing the file in place, and this one could not roll
  // that back (it may not write the file): the file is read as it was.
  std::unique_ptr<env_file> journal;
  file_identity of;
  journal_head head;
  std::string old;
  const bool whole =
      fs.open(journal_of(target), open_mode::read_no_link, journal) == io_status::ok &&
      file_->identity(of) == io_status::ok && read_journal(*journal, of, head, old);
  if (!whole) {
    return io_status::ok;
  }
  held_.resize(static_cast<std::size_t>(head.offset));
  const bool read = zado::read_at(*file_, held_.data(), held_.size(), 0);
  file_.reset();
  if (!read) {
    return io_status::other;
  }
  held_ += old;
  if (held_.empty()) {
    held_ = " ";  // white space reads as an empty file
  }
  in_memory_ = true;
  return io_status::ok;
}

std::size_t file_reader::read_at(std::uint64_t offset, char* to, std::size_t n) {
  if (in_memory_) {
    if (offset >= held_.size()) {
      return 0;
    }
    const std::size_t got = std::min<std::size_t>(n, held_.size() - offset);
    std::memcpy(to, held_.data() + offset, got);
    return got;
  }
  std::size_t got = 0;
  if (file_ == nullptr || file_->read_at(offset, to, n, got) != io_status::ok) {
    failed_ = true;
    return 0;
  }
  return got;
}

bool file_reader::read_exact(std::uint64_t offset, char* to, std::size_t n) {
  return read_at(offset, to, n) == n && !failed_;
}

std::uint64_t file_reader::size() {
  file_identity id;
  if (in_memory_) {
    return held_.size();
  }
  return file_ != nullptr && file_->identity(id) == io_status::ok ? id.size : 0;
}

access_kind may_write(env& fs, const fs::path& file, bool changing) {
  const fs::path target = link_target(fs, file);
  file_identity st;
  if (fs.identity(target, true, st) != io_status::ok) {
    return access_kind::ok;  // missing: the entry makes it
  }
  switch (fs.may(target, kMayWrite)) {
    case io_status::ok:
      break;
    case io_status::held:
      return access_kind::held;
    default:
      return access_kind::not_opened;
  }
  if (changing && must_write_in_place(fs, target)) {
    file_identity js;
    const fs::path journal = journal_of(target);
    if (fs.identity(journal, false, js) == io_status::ok &&
        (!js.regular || fs.may(journal, kMayRead | kMayWrite) != io_status::ok)) {
      return access_kind::not_opened;  // a journal of someone else's, or a link
    }
  }
  return access_kind::ok;
}

bool journal_left(env& fs, const fs::path& target) {
  file_identity st;
  return !no_journals(fs) && fs.identity(journal_of(target), false, st) == io_status::ok &&
         st.size > 0;
}

void roll_back_journal(env& fs, const fs::path& target) {
  const fs::path path = journal_of(target);
  std::unique_ptr<env_file> journal;
  if (no_journals(fs) || fs.open(path, open_mode::read_write, journal) != io_status::ok) {
    return;
  }
  std::unique_ptr<env_file> file;
  file_identity of;
  journal_head head;
  std::string old;
  if (fs.open(target, open_mode::read_write, file) == io_status::ok &&
      file->identity(of) == io_status::ok) {
    if (!read_journal(*journal, of, head, old)) {
      // No journal: its copy died before it touched the file (or the file was
      // put in its place since). It is of no use to anyone.
      retire(fs, *journal, path);
    } else if (write_at(*file, old.data(), old.size(), head.offset) &&
               file->truncate(head.old_size) == io_status::ok && file->sync() == io_status::ok) {
      retire(fs, *journal, path);
    }
  }
}

in_place_writer::in_place_writer(env& fs, const fs::path& target)
    : fs_(fs), target_(target), journal_path_(journal_of(target)) {}

in_place_writer::~in_place_writer() = default;

access_kind in_place_writer::open() {
  file_identity st;
  if (no_journals(fs_) || fs_.open(target_, open_mode::read_write, file_) != io_status::ok ||
      file_->identity(st) != io_status::ok) {
    return access_kind::not_opened;
  }
  old_size_ = st.size;
  device_ = st.device;
  inode_ = st.inode;
  for (int tries = 0; tries < 3 && journal_ == nullptr; ++tries) {
    // One left empty, or of no use, is used again: it was rolled back first.
    const io_status there = fs_.open(journal_path_, open_mode::read_write, journal_);
    if (there == io_status::ok) {
      if (journal_->truncate(0) != io_status::ok) {
        return access_kind::not_opened;
      }
      break;
    }
    if (there != io_status::not_found) {
      return access_kind::not_opened;
    }
    const io_status made = fs_.open(journal_path_, open_mode::create, journal_);
    if (made == io_status::ok) {
      give_journal_access(fs_, *journal_, target_, st);
    } else if (made != io_status::exists) {
      if (directory_writable(fs_, target_)) {
        return access_kind::not_opened;
      }
      protect_ = false;  // nothing can be written beside the file
      break;
    }
  }
  return protect_ && journal_ == nullptr ? access_kind::not_opened : access_kind::ok;
}

bool in_place_writer::begin_changing(std::uintmax_t at) {
  changing_ = true;
  if (!protect_) {
    // No journal: the old bytes are held here instead, or nothing is written.
    bool held = true;
    try {
      kept_.resize(static_cast<std::size_t>(old_size_ - at));
    } catch (const std::bad_alloc&) {
      held = false;
    }
    if (!held || !read_at(*file_, kept_.data(), kept_.size(), at)) {
      kept_ = std::string();
      changing_ = false;
      failed_ = true;
      return false;
    }
    reached_ = at;
    return true;
  }
  journal_head head{};
  std::memcpy(head.magic, kMagic, sizeof kMagic);
  head.device = device_;
  head.inode = inode_;
  head.old_size = old_size_;
  head.offset = at;
  std::uint64_t sum = checksum(kChecksumStart, &head, sizeof head);
  bool ok = write_at(*journal_, reinterpret_cast<const char*>(&head), sizeof head, 0);
  std::vector<char> piece(1 << 16);
  std::uintmax_t to = sizeof head;
  for (std::uintmax_t from = at; ok && from < old_size_;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uintmax_t>(piece.size(), old_size_ - from));
    ok = read_at(*file_, piece.data(), n, from) && write_at(*journal_, piece.data(), n, to);
    sum = checksum(sum, piece.data(), n);
    from += n;
    to += n;
  }
  ok = ok && write_at(*journal_, reinterpret_cast<const char*>(&sum), sizeof sum, to) &&
       journal_->sync() == io_status::ok;
  if (!ok) {
    // The file is untouched: the journal goes.
    retire(fs_, *journal_, journal_path_);
    changing_ = false;
    failed_ = true;
  }
  return ok;
}

bool in_place_writer::put(std::string_view bytes) {
  if (failed_) {
    return false;
  }
  if (!changing_) {
    // The bytes that stay as they were are only compared.
    std::vector<char> old(std::min<std::size_t>(bytes.size(), 1 << 16));
    std::size_t same = 0;
    while (same < bytes.size() && at_ + same < old_size_) {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uintmax_t>({old.size(), bytes.size() - same, old_size_ - at_ - same}));
      if (!read_at(*file_, old.data(), n, at_ + same)) {
        failed_ = true;
        return false;
      }
      const auto differ = std::mismatch(old.begin(), old.begin() + static_cast<long>(n),
                                        bytes.begin() + static_cast<long>(same));
      same += static_cast<std::size_t>(differ.first - old.begin());
      if (differ.first != old.begin() + static_cast<long>(n)) {
        break;
      }
    }
    if (same == bytes.size()) {
      at_ += same;
      return true;
    }
    at_ += same;
    bytes.remove_prefix(same);
    if (!begin_changing(at_)) {
      return false;
    }
  }
  if (!write_at(*file_, bytes.data(), bytes.size(), at_, &reached_)) {
    failed_ = true;
    return false;
  }
  at_ += bytes.size();
  return true;
}

void in_place_writer::restore() {
  if (changing_ && protect_) {
    roll_back_journal(fs_, target_);
  } else if (changing_) {
    // The old bytes held are put back as far as the file was overwritten.
    const std::uintmax_t from = old_size_ - kept_.size();
    const std::uintmax_t to = std::min(reached_, old_size_);
    damaged_ = !write_at(*file_, kept_.data(), static_cast<std::size_t>(to > from ? to - from : 0),
                         from) ||
               file_->truncate(old_size_) != io_status::ok || file_->sync() != io_status::ok;
  }
}

bool in_place_writer::finish() {
  if (failed_) {
    restore();
    return false;
  }
  if (!changing_ && at_ == old_size_) {
    // Not a byte differs.
    if (journal_ != nullptr) {
      retire(fs_, *journal_, journal_path_);
    }
    return true;
  }
  if (!changing_ && !begin_changing(at_)) {
    return false;
  }
  reached_ = std::max(reached_, old_size_);  // the cut may change every old byte after at_
  if (file_->truncate(at_) != io_status::ok || file_->sync() != io_status::ok) {
    failed_ = true;
    restore();
    return false;
  }
  if (protect_) {
    retire(fs_, *journal_, journal_path_);
  }
  return true;
}

}  // namespace zado
