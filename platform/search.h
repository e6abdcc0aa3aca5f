// Directory search: the names in one directory that match the last component
// of a mask, one per call, as findfirst/findnext hand them out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"

namespace platform {

// A search in progress. `name` holds the bare name (no directory) of the entry
// found last; the rest is the search's own state.
struct find_record {
  std::string name;
  std::vector<std::string> pending;  // names still to hand out, in reverse order
};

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

// Starts a search for `mask`: its directory part (platform/path.h; the current
// directory when empty) is searched for names matching its last component.
// With attribute 0 an entry qualifies when it is not a directory (judged without
// following a symbolic link, so a link to a directory qualifies), is not "." or
// "..", holds no "\", and does not begin with "." unless the pattern does.
// Names come in byte order. A last component without wildcards is looked up
// directly, never by reading the directory. Other attributes are treated as 0.
// Returns 0 with the first name in rec->name, or -1 with errno ENOENT when
// nothing qualifies (or another errno when the directory cannot be read).
// A new findfirst on the same record replaces the old search; none needs closing.
// Throws std::bad_alloc when memory runs out.
int findfirst(const char* mask, find_record* rec, int attrib);

// The next name of the search: 0 with it in rec->name, or -1 with errno ENOENT
// when none is left.
int findnext(find_record* rec);

}  // namespace platform
