// What a search hands back, the same on every system: the system lists the
// names (common/system_calls.h), this looks up an exact one and puts them in
// order.
#include "platform/search.h"

#include <algorithm>
#include <new>

#include "platform/common/system_calls.h"
#include "platform/directory.h"
#include "platform/errors.h"

namespace platform {

namespace {

// The one name that `pattern`, which holds no wildcard, can match, when it is
// there and is no directory (none when no such name exists); or why the name
// could not be looked up.
Result<MatchingFiles> look_up_matching(const Directory& dir, const std::string& pattern) {
  // The folder itself, its parent and a name holding the separator "\" are
  // no file that a mask names.
  MatchingFiles found;
  if (pattern == "." || pattern == ".." || pattern.find('\\') != std::string::npos) return found;
  const Result<FileStatus> st = status_without_following_links(dir, pattern);
  if (!st && !not_found(st.error())) return st.error();
  if (st && st->kind != FileKind::directory) found.add(pattern, st->kind == FileKind::regular);
  return found;
}

// Where an entry's fields are in its 64 bits, from the lowest.
constexpr int length_bits = 23, at_bits = 20, chunk_bits = 20;
constexpr std::size_t first_chunk = 4 * 1024, largest_chunk = std::size_t{1} << at_bits;

}  // namespace

void MatchingFiles::add(std::string_view name, bool regular) {
  if (name.size() >= std::size_t{1} << length_bits ||
      chunks_.size() >= (std::size_t{1} << chunk_bits) - 1)
    throw std::bad_alloc();
  // A name begins where its offset can say, in a chunk with room for it.
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < name.size() ||
      chunks_.back().size() >= largest_chunk) {
    const std::size_t room =
        chunks_.empty() ? first_chunk : std::min(2 * chunks_.back().capacity(), largest_chunk);
    std::string chunk;
    // A name longer than a chunk has one of its own, where it begins at 0.
    chunk.reserve(std::max(room, name.size()));
    chunks_.push_back(std::move(chunk));
  }
  std::string& chunk = chunks_.back();
  entries_.push_back((std::uint64_t{chunks_.size() - 1} << (length_bits + at_bits + 1)) |
                     (std::uint64_t{chunk.size()} << (length_bits + 1)) |
                     (std::uint64_t{name.size()} << 1) | (regular ? 1u : 0u));
  chunk.append(name);
}

std::string_view MatchingFiles::name_of(std::uint64_t entry) const {
  const std::size_t length = (entry >> 1) & ((std::uint64_t{1} << length_bits) - 1);
  const std::size_t at = (entry >> (length_bits + 1)) & ((std::uint64_t{1} << at_bits) - 1);
  const std::size_t chunk = entry >> (length_bits + at_bits + 1);
  return std::string_view(chunks_[chunk]).substr(at, length);
}

MatchingFile MatchingFiles::operator[](std::size_t i) const {
  return {name_of(entries_[i]), (entries_[i] & 1) != 0};
}

void MatchingFiles::sort_by_name() {
  std::sort(entries_.begin(), entries_.end(),
            [&](std::uint64_t a, std::uint64_t b) { return name_of(a) < name_of(b); });
}

Result<MatchingFiles> matching_files(const Directory& dir, const std::string& pattern) {
  if (pattern.empty()) return MatchingFiles();
  // Without wildcards exactly one name can match; asking for it spares reading
  // a large directory once per mask when a shell has already expanded the masks.
  if (!has_wildcards(pattern)) return look_up_matching(dir, pattern);
  Result<MatchingFiles> found = list_matching(dir, pattern);
  if (!found) return found;
  // Byte order, so that a run takes its files in the same order every time.
  found->sort_by_name();
  return found;
}

DirectoryIndex::DirectoryIndex(const Directory& dir, std::size_t limit) {
  const MatchingFiles entries = list_every_entry(dir, limit);
  kinds_.reserve(entries.size());
  for (const MatchingFile f : entries)
    kinds_.emplace(std::string(f.name), f.regular ? FileKind::regular : FileKind::other);
}

std::optional<FileKind> DirectoryIndex::kind_of(const std::string& name) const {
  const auto it = kinds_.find(name);
  if (it == kinds_.end()) return std::nullopt;
  return it->second;
}

Result<MatchingFiles> matching_files(const Directory& dir, const std::string& pattern,
                                     const DirectoryIndex& index) {
  if (pattern.empty() || has_wildcards(pattern)) return matching_files(dir, pattern);
  // A name the listing did not see may have come since: the system answers.
  const std::optional<FileKind> kind = index.kind_of(pattern);
  if (!kind) return look_up_matching(dir, pattern);
  MatchingFiles found;
  found.add(pattern, *kind == FileKind::regular);
  return found;
}

}  // namespace platform
