#include "gradefile/keeping.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "platform/filelock.h"

#ifdef _WIN32
#include <chrono>

#include "platform/winapi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace zado {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// True when `path` cannot be opened for `access` because another program
// holds it open without sharing that (or holds a lock on it).
bool sharing_violation(const fs::path& path, unsigned long access) {
  void* h = winapi::CreateFileW(
      path.c_str(), access,
      winapi::kFileShareRead | winapi::kFileShareWrite | winapi::kFileShareDelete, nullptr,
      winapi::kOpenExisting, winapi::kFileAttributeNormal, nullptr);
  if (reinterpret_cast<std::intptr_t>(h) != -1) {
    winapi::CloseHandle(h);
    return false;
  }
  const unsigned long error = winapi::GetLastError();
  return error == winapi::kErrorSharingViolation || error == winapi::kErrorLockViolation;
}

// Calls `open` until it gives a file, or fails for another reason than a
// sharing violation on `path` for `access`, or kHeldWaitMs have passed
// (`held` then set).
template <typename Open>
std::FILE* open_waiting(const fs::path& path, unsigned long access, bool& held, Open open) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldWaitMs);
  for (;;) {
    if (std::FILE* fp = open()) {
      return fp;
    }
    if (!sharing_violation(path, access)) {
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      held = true;
      return nullptr;
    }
    winapi::Sleep(50);
  }
}

// True when another program still holds `path` for `access` after the wait.
bool held_after_wait(const fs::path& path, unsigned long access) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldWaitMs);
  while (sharing_violation(path, access)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return true;
    }
    winapi::Sleep(50);
  }
  return false;
}

}  // namespace

std::FILE* open_to_append(const fs::path& file, bool& held) {
  return open_waiting(file, winapi::kGenericWrite, held,
                      [&] { return _wfopen(file.c_str(), L"a"); });
}

std::FILE* open_to_read(const fs::path& target, std::string&, bool& held) {
  return open_waiting(target, winapi::kGenericRead, held,
                      [&] { return _wfopen(target.c_str(), L"rb"); });
}

access_kind may_write(const fs::path& file, bool) {
  const unsigned long attributes = winapi::GetFileAttributesW(file.c_str());
  if (attributes == winapi::kInvalidFileAttributes) {
    return access_kind::ok;  // missing: the entry makes it
  }
  if ((attributes & winapi::kFileAttributeReadonly) != 0) {
    return access_kind::not_opened;
  }
  return held_after_wait(file, winapi::kGenericWrite) ? access_kind::held : access_kind::ok;
}

void roll_back_journal(const fs::path&) {}

bool journal_left(const fs::path&) {
  return false;
}

bool must_write_in_place(const fs::path&) {
  return false;
}

bool give_identity(int, const fs::path&) {
  return true;
}

access_kind replace_with(const fs::path& next, const fs::path& target) {
  std::error_code ec;
  access_kind result = access_kind::ok;
  const unsigned long attributes = winapi::GetFileAttributesW(target.c_str());
  if (attributes != winapi::kInvalidFileAttributes &&
      (attributes & winapi::kFileAttributeReadonly) != 0) {
    result = access_kind::not_opened;  // never replaced, as Windows itself refuses
  } else if (held_after_wait(target, winapi::kGenericWrite)) {
    result = access_kind::held;
  } else {
    // A bare file name fails; the full paths do.
    const fs::path full_target = fs::absolute(target, ec);
    const fs::path full_next = fs::absolute(next, ec);
    if (winapi::ReplaceFileW(full_target.c_str(), full_next.c_str(), nullptr,
                             winapi::kReplacefileIgnoreMergeErrors, nullptr, nullptr) == 0) {
      const unsigned long error = winapi::GetLastError();
      result =
          error == winapi::kErrorSharingViolation ? access_kind::held : access_kind::not_opened;
    }
  }
  if (result != access_kind::ok) {
    fs::remove(next, ec);
  }
  return result;
}

in_place_writer::in_place_writer(const fs::path& target) : target_(target) {}
in_place_writer::~in_place_writer() = default;
access_kind in_place_writer::open() {
  return access_kind::not_opened;
}
bool in_place_writer::put(std::string_view) {
  return false;
}
bool in_place_writer::finish() {
  return false;
}
bool in_place_writer::begin_changing(std::uintmax_t) {
  return false;
}
void in_place_writer::restore() {}

#else

namespace {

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

fs::path directory_of(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

bool directory_writable(const fs::path& target) {
  return access(directory_of(target).c_str(), W_OK | X_OK) == 0;
}

// Writes all of `size` bytes at `offset`; false on failure. Where `reached`
// is given, it is moved past every byte written, also before a failure.
bool write_at(int fd, const char* data, std::size_t size, std::uintmax_t offset,
              std::uintmax_t* reached = nullptr) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uintmax_t>(n);
    if (reached != nullptr) {
      *reached = std::max(*reached, offset);
    }
  }
  return true;
}

// Reads exactly `size` bytes at `offset`; false when fewer are there.
bool read_at(int fd, char* data, std::size_t size, std::uintmax_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uintmax_t>(n);
  }
  return true;
}

// Opens the existing regular file `path` with `flags`, never creating it and
// never following a link put there; -1 otherwise.
int open_existing(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The journal `jfd` read whole for the file of `of`: its head in `head` and its
// old bytes in `bytes`; false where it is empty, for another file, or not whole.
bool read_journal(int jfd, const struct stat& of, journal_head& head, std::string& bytes) {
  struct stat st;
  if (fstat(jfd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof head + 8) ||
      !read_at(jfd, reinterpret_cast<char*>(&head), sizeof head, 0) ||
      std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 ||
      head.device != static_cast<std::uint64_t>(of.st_dev) ||
      head.inode != static_cast<std::uint64_t>(of.st_ino) || head.offset > head.old_size ||
      static_cast<std::uint64_t>(st.st_size) != sizeof head + (head.old_size - head.offset) + 8) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(head.old_size - head.offset));
  std::uint64_t stored = 0;
  if (!read_at(jfd, bytes.data(), bytes.size(), sizeof head) ||
      !read_at(jfd, reinterpret_cast<char*>(&stored), sizeof stored, sizeof head + bytes.size())) {
    return false;
  }
  const std::uint64_t sum =
      checksum(checksum(kChecksumStart, &head, sizeof head), bytes.data(), bytes.size());
  return sum == stored;
}

// Empties the journal `jfd` at `path` and removes it where the directory
// lets this user (in a sticky directory only its owner may).
void retire(int jfd, const fs::path& path) {
  if (ftruncate(jfd, 0) == 0) {
    fsync(jfd);
  }
  unlink(path.c_str());
}

// The tags of a POSIX ACL entry, as the kernel stores them in the extended
// attribute system.posix_acl_access (a 4-byte version 2, then entries).
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr const char* kAclName = "system.posix_acl_access";
struct acl_entry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

// Gives the new journal `jfd` the group, permission bits and ACL of the file of
// `of`, and where this user is not its owner, an entry letting the owner read
// and write it. Failures leave what could be given.
void give_journal_access(int jfd, const fs::path& target, const struct stat& of) {
  if (fchown(jfd, static_cast<uid_t>(-1), of.st_gid) != 0) {
    // A group this user is not in stays the user's own.
  }
  fchmod(jfd, of.st_mode & 0666);
  std::vector<acl_entry> entries;
  std::vector<char> raw(4096);
  const ssize_t n = getxattr(target.c_str(), kAclName, raw.data(), raw.size());
  if (n >= 4 && (static_cast<std::size_t>(n) - 4) % sizeof(acl_entry) == 0) {
    for (std::size_t at = 4; at < static_cast<std::size_t>(n); at += sizeof(acl_entry)) {
      acl_entry e;
      std::memcpy(&e, raw.data() + at, sizeof e);
      entries.push_back(e);
    }
  } else {
    const std::uint32_t none = static_cast<std::uint32_t>(-1);
    const auto bits = [&](int shift) {
      return static_cast<std::uint16_t>((of.st_mode >> shift) & 7);
    };
    entries = {{kUserObj, bits(6), none}, {kGroupObj, bits(3), none}, {kOther, bits(0), none}};
  }
  if (of.st_uid != geteuid()) {
    const std::uint32_t owner = static_cast<std::uint32_t>(of.st_uid);
    bool has_mask = false;
    bool has_owner = false;
    for (acl_entry& e : entries) {
      if (e.tag == kUser && e.id == owner) {
        e.perm |= 6;
        has_owner = true;
      }
      if (e.tag == kMask) {
        e.perm |= 6;
        has_mask = true;
      }
    }
    if (!has_owner) {
      entries.push_back({kUser, 6, owner});
    }
    if (!has_mask) {
      std::uint16_t group = 0;
      for (const acl_entry& e : entries) {
        group = e.tag == kGroupObj ? e.perm : group;
      }
      entries.push_back(
          {kMask, static_cast<std::uint16_t>(group | 6), static_cast<std::uint32_t>(-1)});
    }
  } else if (n < 4) {
    return;  // the permission bits say it all
  }
  // The kernel takes the entries in the order of their tags, then their ids.
  std::sort(entries.begin(), entries.end(), [](const acl_entry& a, const acl_entry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  std::string value(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(value.data(), &version, 4);
  for (const acl_entry& e : entries) {
    value.append(reinterpret_cast<const char*>(&e), sizeof e);
  }
  fsetxattr(jfd, kAclName, value.data(), value.size(), 0);
}

}  // namespace

std::FILE* open_to_append(const fs::path& file, bool&) {
  for (int tries = 0; tries < 3; ++tries) {
    // No O_CREAT on a file that is there: in a sticky directory the kernel
    // may refuse it on another user's file (fs.protected_regular).
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      // Where "a.txt" is a link to nothing, the file it leads to is made.
      fd = ::open(link_target(file).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC,
                  0666);
      if (fd < 0 && errno == EEXIST) {
        continue;  // another copy made it meanwhile
      }
    }
    if (fd < 0) {
      return nullptr;
    }
    std::FILE* fp = fdopen(fd, "a");
    if (fp == nullptr) {
      ::close(fd);
    }
    return fp;
  }
  return nullptr;
}

std::FILE* open_to_read(const fs::path& target, std::string& holder, bool&) {
  std::FILE* fp = std::fopen(target.c_str(), "rb");
  if (fp == nullptr || !journal_left(target)) {
    return fp;
  }
  // A copy died while writing the file in place, and this one could not roll
  // that back (it may not write the file): the file is read as it was.
  const int jfd = open_existing(journal_of(target), O_RDONLY);
  struct stat of;
  journal_head head;
  std::string old;
  const bool whole = jfd >= 0 && fstat(fileno(fp), &of) == 0 && read_journal(jfd, of, head, old);
  if (jfd >= 0) {
    ::close(jfd);
  }
  if (!whole) {
    return fp;
  }
  holder.resize(static_cast<std::size_t>(head.offset));
  const bool read = read_at(fileno(fp), holder.data(), holder.size(), 0);
  std::fclose(fp);
  if (!read) {
    return nullptr;
  }
  holder += old;
  if (holder.empty()) {
    holder = " ";  // white space reads as an empty file
  }
  return fmemopen(holder.data(), holder.size(), "rb");
}

access_kind may_write(const fs::path& file, bool changing) {
  const fs::path target = link_target(file);
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    return access_kind::ok;  // missing: the entry makes it
  }
  if (access(target.c_str(), W_OK) != 0) {
    return access_kind::not_opened;
  }
  if (changing && must_write_in_place(target)) {
    struct stat js;
    const fs::path journal = journal_of(target);
    if (lstat(journal.c_str(), &js) == 0 &&
        (!S_ISREG(js.st_mode) || access(journal.c_str(), R_OK | W_OK) != 0)) {
      return access_kind::not_opened;  // a journal of someone else's, or a link
    }
  }
  return access_kind::ok;
}

bool journal_left(const fs::path& target) {
  struct stat st;
  return lstat(journal_of(target).c_str(), &st) == 0 && st.st_size > 0;
}

void roll_back_journal(const fs::path& target) {
  const fs::path path = journal_of(target);
  const int jfd = open_existing(path, O_RDWR);
  if (jfd < 0) {
    return;
  }
  const int fd = open_existing(target, O_RDWR);
  struct stat of;
  journal_head head;
  std::string old;
  if (fd >= 0 && fstat(fd, &of) == 0) {
    if (!read_journal(jfd, of, head, old)) {
      // No journal: its copy died before it touched the file (or the file was
      // put in its place since). It is of no use to anyone.
      retire(jfd, path);
    } else if (write_at(fd, old.data(), old.size(), head.offset) &&
               ftruncate(fd, static_cast<off_t>(head.old_size)) == 0 && fsync(fd) == 0) {
      retire(jfd, path);
    }
  }
  if (fd >= 0) {
    ::close(fd);
  }
  ::close(jfd);
}

bool must_write_in_place(const fs::path& target) {
  struct stat st;
  struct stat dir;
  if (stat(target.c_str(), &st) != 0 || stat(directory_of(target).c_str(), &dir) != 0) {
    return false;
  }
  const uid_t me = geteuid();
  // A new file would be this user's, not the owner's (only root gives files away).
  const bool not_mine = st.st_uid != me && me != 0;
  // In a sticky directory only the owners of the file or the directory replace it.
  const bool sticky =
      (dir.st_mode & S_ISVTX) != 0 && st.st_uid != me && dir.st_uid != me && me != 0;
  return st.st_nlink > 1 || not_mine || sticky || !directory_writable(target);
}

bool give_identity(int fd, const fs::path& target) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || fchown(fd, st.st_uid, st.st_gid) != 0) {
    return false;
  }
  const ssize_t size = listxattr(target.c_str(), nullptr, 0);
  if (size < 0 && errno != ENOTSUP) {
    return false;
  }
  std::vector<char> names(size > 0 ? static_cast<std::size_t>(size) : 0);
  const ssize_t got = size > 0 ? listxattr(target.c_str(), names.data(), names.size()) : 0;
  if (got < 0) {
    return false;
  }
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t n = getxattr(target.c_str(), name, nullptr, 0);
    std::vector<char> value(n > 0 ? static_cast<std::size_t>(n) : 0);
    const ssize_t v = n > 0 ? getxattr(target.c_str(), name, value.data(), value.size()) : n;
    if (v < 0 || fsetxattr(fd, name, value.data(), static_cast<std::size_t>(v), 0) != 0) {
      return false;
    }
  }
  return fchmod(fd, st.st_mode & 07777) == 0;
}

access_kind replace_with(const fs::path& next, const fs::path& target) {
  std::error_code ec;
  fs::rename(next, target, ec);
  if (ec) {
    fs::remove(next, ec);
    return access_kind::not_opened;
  }
  return access_kind::ok;
}

in_place_writer::in_place_writer(const fs::path& target)
    : target_(target), journal_path_(journal_of(target)) {}

in_place_writer::~in_place_writer() {
  if (journal_ >= 0) {
    ::close(journal_);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

access_kind in_place_writer::open() {
  fd_ = open_existing(target_, O_RDWR);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    return access_kind::not_opened;
  }
  old_size_ = static_cast<std::uintmax_t>(st.st_size);
  device_ = static_cast<std::uintmax_t>(st.st_dev);
  inode_ = static_cast<std::uintmax_t>(st.st_ino);
  for (int tries = 0; tries < 3 && journal_ < 0; ++tries) {
    // One left empty, or of no use, is used again: it was rolled back first.
    journal_ = open_existing(journal_path_, O_RDWR);
    if (journal_ >= 0) {
      if (ftruncate(journal_, 0) != 0) {
        return access_kind::not_opened;
      }
      break;
    }
    if (errno != ENOENT) {
      return access_kind::not_opened;
    }
    journal_ = ::open(journal_path_.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (journal_ >= 0) {
      give_journal_access(journal_, target_, st);
    } else if (errno != EEXIST) {
      if (directory_writable(target_)) {
        return access_kind::not_opened;
      }
      protect_ = false;  // nothing can be written beside the file
      break;
    }
  }
  return protect_ && journal_ < 0 ? access_kind::not_opened : access_kind::ok;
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
    if (!held || !read_at(fd_, kept_.data(), kept_.size(), at)) {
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
  bool ok = write_at(journal_, reinterpret_cast<const char*>(&head), sizeof head, 0);
  std::vector<char> piece(1 << 16);
  std::uintmax_t to = sizeof head;
  for (std::uintmax_t from = at; ok && from < old_size_;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uintmax_t>(piece.size(), old_size_ - from));
    ok = read_at(fd_, piece.data(), n, from) && write_at(journal_, piece.data(), n, to);
    sum = checksum(sum, piece.data(), n);
    from += n;
    to += n;
  }
  ok = ok && write_at(journal_, reinterpret_cast<const char*>(&sum), sizeof sum, to) &&
       fsync(journal_) == 0;
  if (!ok) {
    // The file is untouched: the journal goes.
    retire(journal_, journal_path_);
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
      if (!read_at(fd_, old.data(), n, at_ + same)) {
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
  if (!write_at(fd_, bytes.data(), bytes.size(), at_, &reached_)) {
    failed_ = true;
    return false;
  }
  at_ += bytes.size();
  return true;
}

void in_place_writer::restore() {
  if (changing_ && protect_) {
    roll_back_journal(target_);
  } else if (changing_) {
    // The old bytes held are put back as far as the file was overwritten.
    const std::uintmax_t from = old_size_ - kept_.size();
    const std::uintmax_t to = std::min(reached_, old_size_);
    damaged_ =
        !write_at(fd_, kept_.data(), static_cast<std::size_t>(to > from ? to - from : 0), from) ||
        ftruncate(fd_, static_cast<off_t>(old_size_)) != 0 || fsync(fd_) != 0;
  }
}

bool in_place_writer::finish() {
  if (failed_) {
    restore();
    return false;
  }
  if (!changing_ && at_ == old_size_) {
    // Not a byte differs.
    if (journal_ >= 0) {
      retire(journal_, journal_path_);
    }
    return true;
  }
  if (!changing_ && !begin_changing(at_)) {
    return false;
  }
  reached_ = std::max(reached_, old_size_);  // the cut may change every old byte after at_
  if (ftruncate(fd_, static_cast<off_t>(at_)) != 0 || fsync(fd_) != 0) {
    failed_ = true;
    restore();
    return false;
  }
  if (protect_) {
    retire(journal_, journal_path_);
  }
  return true;
}

#endif

}  // namespace zado
