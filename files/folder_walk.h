// The folders below a mask's directory (/s), found by walking the tree
// through handles: each folder is opened by name in its parent's handle,
// never through a link and never by a path, and found again the same way
// whenever its handle was put aside, so that a folder swapped for a link
// while the run goes on leads nowhere and few descriptors stay open however
// deep the tree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/file_list.h"

namespace files {

// checked_handle for a folder found below a mask's directory (`dir.parent`
// set): its handle after checking that it is still the folder that was
// listed, reopening it through its parents (by name, each checked by device
// and inode, from the mask's directory or an open parent) when it was put
// aside; nullptr when it no longer is (moved, removed, replaced by a link).
const platform::Directory* checked_folder_handle(ListedDirectory& dir);

// The folders from a walk's top down to the one it is in, and their
// identities, so that a folder that is also one above it (a file system
// mounted inside itself) is told at once, however deep.
class WalkedChain {
 public:
  // `dir` is entered: the folders after its parent are left.
  void enter(const ListedDirectory& dir);
  bool holds(const platform::FileId& id) const;

 private:
  std::vector<const ListedDirectory*> folders_;
  std::multiset<std::pair<std::uint64_t, std::uint64_t>> ids_;
};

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
  // The folders of each folder, listed once for every mask that walks it, so
  // that the masks see one tree and their entries share its handles.
  const std::vector<std::shared_ptr<ListedDirectory>>& folders_in(
      const std::shared_ptr<ListedDirectory>& dir, const platform::Directory& handle,
      const WalkedChain& chain);
  // Closes the folders the walk holds open but `keep` (the parent of the
  // folder it goes to next, then held as parent_) and `top`.
  void put_aside_all_but(const ListedDirectory* keep, const ListedDirectory* top);

  std::map<const ListedDirectory*, std::vector<std::shared_ptr<ListedDirectory>>> folders_;
  // The folder listed last and its parent, open for the folders that follow.
  std::shared_ptr<ListedDirectory> current_, parent_;
};

}  // namespace files
