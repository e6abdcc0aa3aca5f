// Directory search: the names in one directory that match the last component
// of a mask.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/directory.h"
#include "platform/result.h"

namespace platform {

// True when `name` matches `pattern`: "*" is any run of bytes (also none), "?"
// exactly one byte, every other byte stands for itself (no bracket classes, case
// counts).
bool match_mask(std::string_view pattern, std::string_view name);

// True when `pattern` holds "*" or "?".
bool has_wildcards(std::string_view pattern);

// One name matching_files found, and whether the listing saw a regular file
// there (from the entry's type, or its status where the directory gives none).
// A regular one may be opened without asking its status first; it may have
// been replaced since, which opening it shows.
struct MatchingFile {
  std::string name;
  bool regular = false;
};

// The names in `dir` that match `pattern` (the last component of a mask), in
// byte order, with what the listing saw of each. An entry qualifies when it is
// not a directory (judged without following a symbolic link, so a link to a
// directory qualifies), its status can be read (not in a directory that may
// be listed but not searched), it is not "." or "..", holds no "\", and does
// not begin with "." unless the pattern does. A pattern without wildcards is
// looked up directly, never by reading the directory. A directory that cannot
// be read gives no names but why not: the names come back when the directory
// was read to its end, or the name looked up (none when the name is not
// there); otherwise what failed (out_of_resources, platform/errors.h, tells a
// lack of descriptors or memory). Throws std::bad_alloc when memory runs out.
[[nodiscard]] Result<std::vector<MatchingFile>> matching_files(const Directory& dir,
                                                               const std::string& pattern);

// What one listing of a directory saw of each entry a mask may name (no
// directories), so that many masks without wildcards there (a shell's
// expansion of thousands of names) are answered by one listing instead of one
// status call each. It knows nothing where the system's listing cannot stand
// in for a lookup: a directory that cannot be read or searched, more than
// `limit` such entries, or names that the system does not compare byte for
// byte (Windows); every lookup then asks the system.
class DirectoryIndex {
 public:
  DirectoryIndex(const Directory& dir, std::size_t limit);

  // The kind of the entry `name` as the listing saw it (regular or other);
  // nothing when the index does not hold the name (a directory, never there,
  // or made since).
  std::optional<FileKind> kind_of(const std::string& name) const;

 private:
  std::unordered_map<std::string, FileKind> kinds_;
};

// matching_files for `pattern`, answered from `index` where it knows a name
// without wildcards, the same way the system would answer.
[[nodiscard]] Result<std::vector<MatchingFile>> matching_files(const Directory& dir,
                                                               const std::string& pattern,
                                                               const DirectoryIndex& index);

}  // namespace platform
