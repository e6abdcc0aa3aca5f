// What the file list keeps of each listed file (files/list/file_list.h makes
// it): little enough that a list of millions of files stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/list/listed_directory.h"
#include "platform/index_iterator.h"

namespace files {

// The listed files, in order, each kept as little as its turn needs: where
// its name is in a pool shared by all, and whether the listing saw a
// regular file, in 8 bytes; which of the list's directories it is in is
// kept once for each run of entries of one directory. Its path is the
// directory's path and the name, spelt out only for its FileEntry. About 8
// bytes and the name's a file, so that a list of millions fits in a few
// dozen megabytes; growing it never copies what it holds.
class FileList {
 public:
  FileList() = default;
  FileList(FileList&&) = default;
  FileList& operator=(FileList&&) = default;

  // Appends `name`, found in `dir`. Throws std::bad_alloc when memory (or
  // the room the indexes give) runs out.
  void add(const std::shared_ptr<ListedDirectory>& dir, std::string_view name, bool regular);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // Entry `i` as its turn takes it (its directory shared, its name and path
  // copied out). Throws std::bad_alloc when memory runs out.
  FileEntry operator[](std::size_t i) const;
  FileEntry at(std::size_t i) const { return (*this)[i]; }
  FileEntry front() const { return (*this)[0]; }
  FileEntry back() const { return (*this)[size() - 1]; }

  // What entry `i` is, without making its FileEntry. The name stays valid
  // as long as the list.
  const std::shared_ptr<ListedDirectory>& directory(std::size_t i) const;
  std::string_view name(std::size_t i) const;
  bool regular(std::size_t i) const { return (records_[i] & 1) != 0; }

  using Iterator = platform::IndexIterator<FileList, FileEntry>;
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

 private:
  // Chunks of names filled one after the other: a name never spans two, and
  // a chunk never grows past what it reserved, so its names never move.
  static constexpr std::size_t chunk_size = 256 * 1024;
  // An entry, from its lowest bit: whether the listing saw a regular file
  // (1 bit), its name's length (23), where in its chunk the name begins
  // (18: a chunk_size, or 0 in a chunk of one long name) and its chunk (22).
  using Record = std::uint64_t;
  static constexpr int length_bits = 23, at_bits = 18, chunk_bits = 22;
  static_assert(chunk_size <= std::size_t{1} << at_bits);
  // From its first entry on, the entries of one directory.
  struct Run {
    std::size_t first;
    std::shared_ptr<ListedDirectory> directory;
  };

  std::vector<Run> runs_;
  std::deque<Record> records_;
  std::vector<std::string> names_;
};

}  // namespace files
