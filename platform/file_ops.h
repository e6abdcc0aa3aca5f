// Operations on names: modes, directories, deletion, renaming, temporary names.
// Paths may use "\" or "/". Each returns 0, or -1 with errno set.
#pragma once

#include <cstdint>
#include <string>

#include "platform/directory_entries.h"

namespace platform {

// Gives `path` the permission bits of the mode word (mode & 0777; never setuid,
// setgid or sticky). Acts on the file itself: a symbolic link at `path` is not
// followed, and the call then fails.
int chmod(const char* path, std::uint16_t mode);

// Creates directory `path`. An existing directory, or a link to one, fails with
// EACCES, as the original reported it, so that callers can take EACCES as
// "there is a directory, or we may not look"; anything else that exists there
// (a file, a dangling link) fails with EEXIST.
int mkdir(const char* path);

// Deletes the file `path` (not a directory). A read-only file (owner's write
// bit clear) is refused with EACCES, also for root.
int remove(const char* path);

// Renames `from` to `to`, never replacing an existing `to` (EEXIST). Where the
// file system cannot rename without replacing, the file is linked under the new
// name and its old name removed.
int rename(const char* from, const char* to);

// Fills in `templ`, which must end in "XXXXXX" (else EINVAL): the six X's
// become c, d1, ".", d2, d3, d4, where d1..d4 are the process id in base 32
// (0-9, a-v), lowest digit first, and c is tried as 0, then a to z; the first
// name that does not exist is kept. When all 27 exist, fails with EEXIST and
// leaves `templ` with its last try.
int mktemp(std::string& templ);

// Makes the entries of the directory holding `path` durable (fsync of the
// directory; the current directory when `path` has no directory part).
int sync_dir_of(const char* path);

}  // namespace platform
