#include "gradefile/identity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/filelock.h"

namespace zado {

namespace fs = std::filesystem;

namespace {

// The tags of a POSIX ACL entry, as the kernel stores them in the extended
// attribute system.posix_acl_access (a 4-byte version 2, then entries).
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr const char* kAclName = "system.posix_acl_access";
constexpr std::size_t kAclRoom = 4096;  // the most bytes of an ACL read
struct acl_entry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint32_t kNoId = static_cast<std::uint32_t>(-1);

// The entries of the ACL of `target`, or of its permission bits `of.mode`
// where it has none; `has_acl` tells which.
std::vector<acl_entry> acl_of(env& fs, const fs::path& target, const file_identity& of,
                              bool& has_acl) {
  std::vector<acl_entry> entries;
  std::string raw;
  has_acl = fs.attribute(target, kAclName, raw) == io_status::ok && raw.size() >= 4 &&
            raw.size() <= kAclRoom;
  if (has_acl && (raw.size() - 4) % sizeof(acl_entry) == 0) {
    for (std::size_t at = 4; at < raw.size(); at += sizeof(acl_entry)) {
      acl_entry e;
      std::memcpy(&e, raw.data() + at, sizeof e);
      entries.push_back(e);
    }
    return entries;
  }
  const auto bits = [&](int shift) { return static_cast<std::uint16_t>((of.mode >> shift) & 7); };
  return {{kUserObj, bits(6), kNoId}, {kGroupObj, bits(3), kNoId}, {kOther, bits(0), kNoId}};
}

// Lets the user `owner` read and write through `entries`: its own entry and
// the mask.
void let_owner_write(std::vector<acl_entry>& entries, std::uint32_t owner) {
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
    entries.push_back({kMask, static_cast<std::uint16_t>(group | 6), kNoId});
  }
}

// The bytes of the ACL of `entries`, in the order the kernel takes them: by
// tag, then by id.
std::string acl_bytes(std::vector<acl_entry> entries) {
  std::sort(entries.begin(), entries.end(), [](const acl_entry& a, const acl_entry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  std::string value(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(value.data(), &version, 4);
  for (const acl_entry& e : entries) {
    value.append(reinterpret_cast<const char*>(&e), sizeof e);
  }
  return value;
}

fs::path directory_of(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

bool directory_writable(env& fs, const fs::path& target) {
  return fs.may(directory_of(target), kMayWrite | kMayEnter) == io_status::ok;
}

// Gives the new journal `journal` the group, permission bits and ACL of the
// file `target` of `of`, and where this user is not its owner, an entry
// letting the owner read and write it. Failures leave what could be given.
void give_journal_access(env& fs, env_file& journal, const fs::path& target,
                         const file_identity& of) {
  // A group this user is not in stays the user's own.
  journal.set_owner(env_file::kKeep, of.group);
  journal.set_mode(of.mode & 0666);
  bool has_acl = false;
  std::vector<acl_entry> entries = acl_of(fs, target, of, has_acl);
  if (of.owner != fs.user()) {
    let_owner_write(entries, of.owner);
  } else if (!has_acl) {
    return;  // the permission bits say it all
  }
  journal.set_attribute(kAclName, acl_bytes(std::move(entries)));
}

io_status open_to_append(env& fs, const fs::path& file, std::unique_ptr<env_file>& out) {
  for (int tries = 0; tries < 3; ++tries) {
    io_status st = fs.open(file, open_mode::append, out);
    if (st == io_status::not_found) {
      // Where "a.txt" is a link to nothing, the file it leads to is made.
      st = fs.open(link_target(fs, file), open_mode::create_append, out);
      if (st == io_status::exists) {
        continue;  // another copy made it meanwhile
      }
    }
    return st;
  }
  return io_status::other;
}

bool must_write_in_place(env& fs, const fs::path& target) {
  file_identity st;
  file_identity dir;
  if (fs.replacing_keeps_identity() || fs.identity(target, true, st) != io_status::ok ||
      fs.identity(directory_of(target), true, dir) != io_status::ok) {
    return false;
  }
  const std::uint32_t me = fs.user();
  const bool root = fs.gives_files_away();
  // A new file would be this user's, not the owner's (only root gives files away).
  const bool not_mine = st.owner != me && !root;
  // In a sticky directory only the owners of the file or the directory replace it.
  const bool sticky = (dir.mode & 01000) != 0 && st.owner != me && dir.owner != me && !root;
  return st.links > 1 || not_mine || sticky || !directory_writable(fs, target);
}

bool give_identity(env& fs, env_file& file, const fs::path& target) {
  if (fs.replacing_keeps_identity()) {
    return true;
  }
  file_identity st;
  if (fs.identity(target, true, st) != io_status::ok ||
      file.set_owner(st.owner, st.group) != io_status::ok) {
    return false;
  }
  std::vector<std::pair<std::string, std::string>> attributes;
  if (fs.attributes(target, attributes) != io_status::ok) {
    return false;
  }
  for (const auto& [name, value] : attributes) {
    if (file.set_attribute(name, value) != io_status::ok) {
      return false;
    }
  }
  return file.set_mode(st.mode & 07777) == io_status::ok;
}

access_kind replace_with(env& fs, const fs::path& next, const fs::path& target) {
  const io_status st = fs.replace(next, target);
  if (st == io_status::ok) {
    return access_kind::ok;
  }
  fs.remove(next);
  return st == io_status::held ? access_kind::held : access_kind::not_opened;
}

}  // namespace zado
