// What a search hands back, the same on every system: the system lists the
// names (common/system_calls.h), this looks up an exact one and puts them in
// order.
#include "platform/search.h"

#include <algorithm>

#include "platform/common/system_calls.h"
#include "platform/directory.h"
#include "platform/errors.h"

namespace platform {

namespace {

// The one name that `pattern`, which holds no wildcard, can match, when it is
// there and is no directory (none when no such name exists); or why the name
// could not be looked up.
Result<std::vector<MatchingFile>> look_up_matching(const Directory& dir,
                                                   const std::string& pattern) {
  // The folder itself, its parent and a name holding the separator "\" are
  // no file that a mask names.
  if (pattern == "." || pattern == ".." || pattern.find('\\') != std::string::npos)
    return std::vector<MatchingFile>();
  const Result<FileStatus> st = status_without_following_links(dir, pattern);
  if (!st && !not_found(st.error())) return st.error();
  if (!st || st->kind == FileKind::directory) return std::vector<MatchingFile>();
  return std::vector<MatchingFile>{{pattern, st->kind == FileKind::regular}};
}

}  // namespace

Result<std::vector<MatchingFile>> matching_files(const Directory& dir, const std::string& pattern) {
  if (pattern.empty()) return std::vector<MatchingFile>();
  // Without wildcards exactly one name can match; asking for it spares reading
  // a large directory once per mask when a shell has already expanded the masks.
  if (!has_wildcards(pattern)) return look_up_matching(dir, pattern);
  Result<std::vector<MatchingFile>> found = list_matching(dir, pattern);
  if (!found) return found;
  // Byte order, so that a run takes its files in the same order every time.
  std::sort(found->begin(), found->end(),
            [](const MatchingFile& a, const MatchingFile& b) { return a.name < b.name; });
  return found;
}

DirectoryIndex::DirectoryIndex(const Directory& dir, std::size_t limit) {
  std::vector<MatchingFile> entries = list_every_entry(dir, limit);
  kinds_.reserve(entries.size());
  for (MatchingFile& f : entries)
    kinds_.emplace(std::move(f.name), f.regular ? FileKind::regular : FileKind::other);
}

std::optional<FileKind> DirectoryIndex::kind_of(const std::string& name) const {
  const auto it = kinds_.find(name);
  if (it == kinds_.end()) return std::nullopt;
  return it->second;
}

Result<std::vector<MatchingFile>> matching_files(const Directory& dir, const std::string& pattern,
                                                 const DirectoryIndex& index) {
  if (pattern.empty() || has_wildcards(pattern)) return matching_files(dir, pattern);
  // A name the listing did not see may have come since: the system answers.
  const std::optional<FileKind> kind = index.kind_of(pattern);
  if (!kind) return look_up_matching(dir, pattern);
  return std::vector<MatchingFile>{{pattern, *kind == FileKind::regular}};
}

}  // namespace platform
