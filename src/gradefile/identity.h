// Keeping the grade file the user's own as it is written: a new file takes
// the old one's place only with its owner, group, permission bits, ACL and
// extended attributes, and only where it has no other links and this user
// may replace it; otherwise the file is written in place (journal.h). Where
// the system's replacement keeps the file's identity itself (Windows),
// nothing of that is needed. Every call of the system goes through the env
// (platform/env.h).
#pragma once

#include <filesystem>
#include <memory>

#include "platform/env.h"

namespace zado {

// What a check before a write, or an open for one, came to.
enum class access_kind {
  ok,          // the file may be written (or read)
  not_opened,  // it may not: not writable, read-only, or no journal can be made for it
  held,        // another program holds it open (Windows), also after the wait
};

// Opens the existing file `file` in `fs` for appending without creating it,
// or, where it is missing, creates the file it leads to (only with exclusive
// creation); `out` the file where ok. held where another program held the
// file for the whole wait (Windows), another status where neither can be done.
io_status open_to_append(env& fs, const std::filesystem::path& file,
                         std::unique_ptr<env_file>& out);

// True when a new file put in the place of `target` could not keep what
// makes it the user's file: it has other links, or it stands in a sticky
// directory where this user may not replace it, or its directory cannot be
// written. Never on Windows, where the replacement keeps it.
bool must_write_in_place(env& fs, const std::filesystem::path& target);

// Gives the new, still empty file `file` the owner, group, permission bits,
// ACL and extended attributes of `target`; false where any of them cannot be
// given (the save then writes in place). Always true where the replacement
// keeps them itself (Windows).
bool give_identity(env& fs, env_file& file, const std::filesystem::path& target);

// Puts the new file `next` in the place of `target` in one step, keeping the
// file's security and attributes (ReplaceFileW on Windows, with full paths,
// after an open for writing has shown no other program holds it); not_opened
// on failure (`next` is then removed), held where another program holds it.
access_kind replace_with(env& fs, const std::filesystem::path& next,
                         const std::filesystem::path& target);

// Gives the new journal `journal` of the file `target` (of `of`) the file's
// group, permission bits and ACL, and where this user is not the file's
// owner, an entry letting the owner read and write it. Failures leave what
// could be given.
void give_journal_access(env& fs, env_file& journal, const std::filesystem::path& target,
                         const file_identity& of);

// True when this user may make and remove files in the directory of `target`.
bool directory_writable(env& fs, const std::filesystem::path& target);

}  // namespace zado
