// The folders a walk found below one mask's directory (/s), each kept as no
// more than finding it again takes, and the one way to find one again: by
// name from a folder above it, each folder on the way checked by device and
// inode, never through a link and never by a path.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "platform/file_status.h"

namespace files {

// Every folder a walk found below one mask's directory, each with no more
// than finding it again takes: the folder it was found in, its name there and
// its identity. A folder whose files are listed gets a ListedDirectory of its
// own that points here; the others cost a few dozen bytes, so that a chain of
// tens of thousands of empty folders stays small.
class FolderTree {
 public:
  using Index = std::uint32_t;
  static constexpr Index top = 0;  // the mask's directory itself

  struct Folder {
    platform::FileId id;
    Index parent = top;
    Index name_at = 0;  // in the tree's pool of names, where the next folder's begins
    // Its own folders, one after the other in the tree, once listed (0 until
    // then: no folder but the top is first in the tree).
    Index first_child = 0, children = 0;
  };

  explicit FolderTree(const platform::FileId& top_id);
  // Adds `name`, found in `parent`, and returns where it is. Throws
  // std::bad_alloc when memory (or the room the indexes give) runs out.
  Index add(Index parent, std::string_view name, const platform::FileId& id);
  const Folder& operator[](Index i) const { return folders_[i]; }
  Folder& operator[](Index i) { return folders_[i]; }
  Index size() const { return static_cast<Index>(folders_.size()); }
  std::string name(Index i) const;
  bool children_known(Index i) const { return folders_[i].first_child != 0; }

  // The folders from `below` (excluded) down to `to`, the deepest last.
  // `below` is a folder above `to`.
  std::vector<Index> way_down(Index below, Index to) const;

  // Folder `to` opened from `at`, the open handle on folder `below` above it:
  // each folder on the way opened by name in the one before it, never through
  // a link, and checked by device and inode. Empty when one of them is no
  // longer the folder that was found (moved, removed, replaced by a link or
  // by another folder) or cannot be opened. At most two descriptors are open
  // at a time, whatever the depth.
  platform::Directory open_from(const platform::Directory& at, Index below, Index to) const;

 private:
  // Chunks rather than one block: growing never holds two copies at once.
  std::deque<Folder> folders_;
  std::string names_;
};

}  // namespace files
