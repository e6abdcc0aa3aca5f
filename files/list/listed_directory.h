// A directory the file list found files in, and the one way back to it: each
// entry of the list keeps the directory its mask was listed in (or a walk
// found below it) as a handle, which is put aside while other directories are
// worked on and checked whenever it is taken up again, so that every later
// step acts on the directory that was listed, never on a path that may lead
// elsewhere by then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "files/list/output_folder.h"
#include "platform/directory.h"
#include "platform/file_status.h"
#include "platform/result.h"

namespace files {

class FolderTree;

// One directory of the list, shared by every entry found in it.
struct ListedDirectory {
  // The masks' directory part as typed ("" for the current one); for a folder
  // found below it (/s), that part, then the folders' names, each followed by
  // platform::folder_separator().
  std::string path;
  // For a folder found below a mask's directory: the nearest folder above it
  // whose files are listed too (or the mask's directory), and where it is in
  // the tree the walk found (folder_tree.h), which holds its name and the way
  // down from `parent` to it. Its handle is only ever opened through the
  // folders above it.
  std::shared_ptr<ListedDirectory> parent;
  std::shared_ptr<const FolderTree> tree;
  std::uint32_t folder = 0;
  platform::FileId id;         // of the directory that was listed
  platform::Directory handle;  // open while its files are worked on
  OutputFolder output_folder;  // its "Cod", while its files are worked on

  ListedDirectory() = default;
  ListedDirectory(ListedDirectory&&) = default;
  ListedDirectory& operator=(ListedDirectory&&) = default;
  // The listed folders above it that nothing else holds go one after the
  // other, not each inside its child's end: a chain of folders may be deeper
  // than the stack could follow.
  ~ListedDirectory() {
    std::shared_ptr<ListedDirectory> above = std::move(parent);
    while (above && above.use_count() == 1) above = std::move(above->parent);
  }
};

// One listed file as the steps of its turn take it. The list keeps less
// (files/list/file_list.h); an entry is made from it at the file's turn and lives
// as long as the file's job.
struct FileEntry {
  std::shared_ptr<ListedDirectory> directory;
  std::string name;  // as the listing found it
  std::string path;  // the directory part as typed and the name: what texts print
  // The listing saw a regular file: it is opened without asking its status
  // first (what else may be there by then shows when opening it).
  bool regular = false;
  std::size_t index = 0;  // its place in the list
};

// `dir`'s handle, after checking that it is still the directory that was
// listed, reopened when it was put aside: a mask's directory by its path as
// typed, then checked by device and inode; a folder found below it by name
// through the folders above it (FolderTree::open_from), from the nearest listed
// one that is open and in place, or from the mask's directory. nullptr when
// it no longer is (moved, replaced by another directory or a link, removed);
// or, for a mask's directory whose path still names something, why the
// system could not open it again (no permission, out of descriptors). A
// folder below that cannot be opened is as gone: a walk passes over it.
platform::Result<const platform::Directory*> find_again(ListedDirectory& dir);

// find_again, where it does not matter why a directory cannot be worked on.
const platform::Directory* checked_handle(ListedDirectory& dir);

// Closes `dir`'s handles, its own and its "Cod"'s, until they are needed
// again: a run over many directories keeps few descriptors open.
void put_aside(ListedDirectory& dir);

}  // namespace files
