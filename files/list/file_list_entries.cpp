#include "files/list/file_list_entries.h"

#include <algorithm>
#include <new>
#include <utility>

namespace files {

void FileList::add(const std::shared_ptr<ListedDirectory>& dir, std::string_view name,
                   bool regular) {
  if (names_.size() >= (std::size_t{1} << chunk_bits) - 1 || name.size() >= std::size_t{1}
                                                                                << length_bits)
    throw std::bad_alloc();
  if (runs_.empty() || runs_.back().directory != dir) runs_.push_back({records_.size(), dir});
  // A name begins where its offset can say, in a chunk with room for it.
  if (names_.empty() || names_.back().capacity() - names_.back().size() < name.size() ||
      names_.back().size() >= std::size_t{1} << at_bits) {
    std::string chunk;
    chunk.reserve(std::max(chunk_size, name.size()));
    names_.push_back(std::move(chunk));
  }
  std::string& chunk = names_.back();
  const Record r = (std::uint64_t{names_.size() - 1} << (length_bits + at_bits + 1)) |
                   (std::uint64_t{chunk.size()} << (length_bits + 1)) |
                   (std::uint64_t{name.size()} << 1) | (regular ? 1u : 0u);
  try {
    records_.push_back(r);
  } catch (...) {
    if (!runs_.empty() && runs_.back().first == records_.size()) runs_.pop_back();
    throw;
  }
  chunk.append(name);
}

const std::shared_ptr<ListedDirectory>& FileList::directory(std::size_t i) const {
  // The last run that begins at or before `i`.
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), i,
                                      [](std::size_t e, const Run& r) { return e < r.first; });
  return std::prev(after)->directory;
}

std::string_view FileList::name(std::size_t i) const {
  const Record r = records_[i];
  const std::size_t length = (r >> 1) & ((std::uint64_t{1} << length_bits) - 1);
  const std::size_t at = (r >> (length_bits + 1)) & ((std::uint64_t{1} << at_bits) - 1);
  const std::size_t chunk = r >> (length_bits + at_bits + 1);
  return std::string_view(names_[chunk]).substr(at, length);
}

FileEntry FileList::operator[](std::size_t i) const {
  const std::shared_ptr<ListedDirectory>& dir = directory(i);
  const std::string_view n = name(i);
  std::string path;
  path.reserve(dir->path.size() + n.size());
  path.append(dir->path).append(n);
  return {dir, std::string(n), std::move(path), regular(i), i};
}

}  // namespace files
