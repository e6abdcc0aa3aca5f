// The folders below a mask's directory (/s), found by walking the tree
// through handles: each folder is opened by name in its parent's handle,
// never through a link and never by a path, and found again the same way
// whenever its handle was put aside, so that a folder swapped for a link
// while the run goes on leads nowhere and few descriptors stay open however
// deep the tree.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/file_list.h"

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

 private:
  // Chunks rather than one block: growing never holds two copies at once.
  std::deque<Folder> folders_;
  std::string names_;
};

// checked_handle for a folder found below a mask's directory (`dir.tree`
// set): its handle after checking that it is still the folder that was
// listed, reopening it through the folders above it (by name, each checked
// by device and inode, from the mask's directory or an open listed folder
// above it) when it was put aside; nullptr when it no longer is (moved,
// removed, replaced by a link).
const platform::Directory* checked_folder_handle(ListedDirectory& dir);

class FolderWalk {
 public:
  // Appends to `list` the entries that `pattern` (a mask's last component)
  // matches in every folder below `top`, depth first: a folder's own files,
  // then each of its folders in byte order. Never enters a folder named
  // "Cod" in any case (where outputs go), a link, a folder that cannot be
  // opened or listed, one that vanished, or one that is also a folder above
  // it (a file system mounted inside itself). Leaves no handle open but
  // `top`'s. Throws std::bad_alloc when memory runs out.
  void add_below(const std::shared_ptr<ListedDirectory>& top, const std::string& pattern,
                 std::vector<FileEntry>& list);

 private:
  // What the masks of one directory found below it: one tree, its folders
  // listed once for every mask that walks it, and the folders with entries,
  // whose entries share one ListedDirectory (and its handles) whatever mask
  // found them.
  struct Walked {
    std::shared_ptr<FolderTree> tree;
    std::unordered_map<FolderTree::Index, std::shared_ptr<ListedDirectory>> listed;
  };
  std::map<const ListedDirectory*, Walked> walked_;
};

}  // namespace files
