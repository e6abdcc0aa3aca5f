// Inside the platform layer only: the few calls that each system implements
// for code the systems share. Each hands back why it failed itself, as its
// system reports it, so that the shared code never asks a side channel.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "platform/directory.h"
#include "platform/result.h"
#include "platform/search.h"

namespace platform {

// Takes over `fd`, open on a directory whose status (`st`) each system's
// side has read and checked: the one way a Directory comes to hold one.
Directory adopt_directory(Fd fd, const FileStatus& st);

// The id of this process, which never forks: asked once.
unsigned long process_id();

// The longest name (in bytes) most file systems take: a longer one is not
// tried before asking the file system of a directory (name_limit).
constexpr std::size_t usual_name_limit = 255;

// Closes a descriptor: a cleared code, or why not.
[[nodiscard]] std::error_code close_descriptor(int fd);

// Creates directory `name` in `parent` (permissions 0777 less the umask):
// a cleared code, or why not (name_taken when the name is taken by anything).
[[nodiscard]] std::error_code create_directory(const Directory& parent, const std::string& name);

// The names in `dir` that match `pattern`, which holds a wildcard, with what
// the listing saw of each, in the order the system lists them; or why the
// listing failed part way (a listing cut short would look complete).
[[nodiscard]] Result<MatchingFiles> list_matching(const Directory& dir, const std::string& pattern);

// Every entry of `dir` that some mask without wildcards could match, as a
// listing qualifies it (no directories), for DirectoryIndex; none when more
// than `limit` qualify, the listing fails, or the system does not compare
// names byte for byte (Windows).
MatchingFiles list_every_entry(const Directory& dir, std::size_t limit);

}  // namespace platform
