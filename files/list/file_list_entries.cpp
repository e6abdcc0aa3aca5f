#include "files/list/file_list_entries.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace files {

void FileList::add(const std::shared_ptr<ListedDirectory>& dir, std::string_view name,
                   bool regular) {
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  if (names_.size() >= most || name.size() > most / 2 || directories_.size() >= most)
    throw std::bad_alloc();
  std::uint32_t d;
  if (!directories_.empty() && directories_.back() == dir) {
    d = static_cast<std::uint32_t>(directories_.size() - 1);
  } else {
    const auto [it, added] =
        directory_index_.try_emplace(dir.get(), static_cast<std::uint32_t>(directories_.size()));
    if (added) {
      try {
        directories_.push_back(dir);
      } catch (...) {
        directory_index_.erase(it);
        throw;
      }
    }
    d = it->second;
  }
  if (names_.empty() || names_.back().capacity() - names_.back().size() < name.size()) {
    std::string chunk;
    chunk.reserve(std::max(chunk_size, name.size()));
    names_.push_back(std::move(chunk));
  }
  std::string& chunk = names_.back();
  const Record r{d, static_cast<std::uint32_t>(names_.size() - 1),
                 static_cast<std::uint32_t>(chunk.size()), static_cast<std::uint32_t>(name.size()),
                 regular ? 1u : 0u};
  records_.push_back(r);
  chunk.append(name);
}

std::string_view FileList::name(std::size_t i) const {
  const Record& r = records_[i];
  return std::string_view(names_[r.chunk]).substr(r.at, r.length);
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
