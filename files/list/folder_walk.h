// The folders below a mask's directory (/s), found by walking the tree
// through handles: each folder is opened by name in its parent's handle,
// never through a link and never by a path, and found again the same way
// whenever its handle was put aside, so that a folder swapped for a link
// while the run goes on leads nowhere and few descriptors stay open however
// deep the tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/list/file_list_entries.h"
#include "files/list/folder_tree.h"
#include "files/list/listed_directory.h"

namespace files {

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
                 FileList& list);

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
