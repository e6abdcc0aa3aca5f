// Directory search: the names in one directory that match the last component
// of a mask.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"

namespace platform {

// True when `name` matches `pattern`: "*" is any run of bytes (also none), "?"
// exactly one byte, every other byte stands for itself (no bracket classes, case
// counts).
bool match_mask(std::string_view pattern, std::string_view name);

// True when `pattern` holds "*" or "?".
bool has_wildcards(std::string_view pattern);

// The names in `dir` that match `pattern` (the last component of a mask), in
// byte order. An entry qualifies when it is not a directory (judged without
// following a symbolic link, so a link to a directory qualifies), its status
// can be read (not in a directory that may be listed but not searched), it is
// not "." or "..", holds no "\", and does not begin with "." unless the
// pattern does. A pattern without wildcards is looked up directly, never by
// reading the directory. A directory that cannot be read gives no names.
// Throws std::bad_alloc when memory runs out.
std::vector<std::string> matching_names(const Directory& dir, const std::string& pattern);

// One name matching_files found, and whether the listing saw a regular file
// there (from the entry's type, or its status where the directory gives none).
// A regular one may be opened without asking its status first; it may have
// been replaced since, which opening it shows.
struct MatchingFile {
  std::string name;
  bool regular = false;
};

// The same names as matching_names, in the same order, with what the listing
// saw of each.
std::vector<MatchingFile> matching_files(const Directory& dir, const std::string& pattern);

}  // namespace platform
