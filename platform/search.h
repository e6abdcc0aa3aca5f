// Directory search: the names in one directory that match the last component
// of a mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/directory.h"
#include "platform/index_iterator.h"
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
  std::string_view name;  // valid as long as the MatchingFiles it came from
  bool regular = false;
};

// The names a search found, each kept in 8 bytes (where it is in one pool of
// names, and whether it was seen regular) and its bytes: a folder of a million
// files lists in a few dozen megabytes, never a string object a name.
class MatchingFiles {
 public:
  // Appends `name`. Throws std::bad_alloc when memory runs out, or for a name
  // of 8 MiB or more (no file system gives one).
  void add(std::string_view name, bool regular);
  // In byte order of their names.
  void sort_by_name();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  MatchingFile operator[](std::size_t i) const;

  using Iterator = platform::IndexIterator<MatchingFiles, MatchingFile>;
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

 private:
  std::string_view name_of(std::uint64_t entry) const;

  // From the lowest bit: seen regular (1 bit), the name's length (23), where
  // it begins in its chunk (20) and the chunk (20). Chunks grow from 4 KiB
  // to 1 MiB, each reserved once, so that a small folder costs little and a
  // name never moves.
  std::vector<std::uint64_t> entries_;
  std::vector<std::string> chunks_;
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
[[nodiscard]] Result<MatchingFiles> matching_files(const Directory& dir,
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
[[nodiscard]] Result<MatchingFiles> matching_files(const Directory& dir, const std::string& pattern,
                                                   const DirectoryIndex& index);

}  // namespace platform
