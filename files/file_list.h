// The file list: every mask of the command line expanded into the files it
// matches, complete before the first file is converted. Each entry keeps the
// directory its mask was listed in as a handle, so that every later step acts
// on the directory that was listed, never on a path that may lead elsewhere by
// then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/report/console.h"
#include "platform/directory.h"
#include "platform/file_status.h"

namespace files {

class FolderTree;

// One directory of the list, shared by every entry found in it.
struct ListedDirectory {
  // The masks' directory part as typed ("" for the current one); for a folder
  // found below it (/s), that part, then the folders' names, each followed by
  // platform::folder_separator().
  std::string path;
  // For a folder found below a mask's directory: the nearest folder above it
  // whose files are listed too (or the mask's directory), its own name, and
  // where it is in the tree the walk found (folder_walk.h), which holds the
  // way down from `parent` to it. Its handle is only ever opened through the
  // folders above it.
  std::shared_ptr<ListedDirectory> parent;
  std::string name;
  std::shared_ptr<const FolderTree> tree;
  std::uint32_t folder = 0;
  platform::FileId id;         // of the directory that was listed
  platform::Directory handle;  // open while its files are worked on
  platform::Directory output;  // its "Cod", once opened and trusted (output_name.h)
  // This run created "Cod" and has not yet synced its name to the disk (kept
  // while the handles are put aside).
  bool output_unsynced = false;
  // `output` is a "Cod" this run created: an earlier output in it can only be
  // one this run made (until put aside, when it is opened and checked afresh).
  bool output_made_by_run = false;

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

// `dir`'s handle, after checking that its path still leads to the directory
// that was listed (reopening it when it was put aside); nullptr when it no
// longer does (moved, replaced by another directory or a link, removed).
const platform::Directory* checked_handle(ListedDirectory& dir);

// Closes `dir`'s handles until they are needed again: a run over many
// directories keeps few descriptors open.
void put_aside(ListedDirectory& dir);

struct FileEntry {
  std::shared_ptr<ListedDirectory> directory;
  std::string name;  // as the listing found it
  std::string path;  // the directory part as typed and the name: what texts print
  // The listing saw a regular file: it is opened without asking its status
  // first (what else may be there by then shows when opening it).
  bool regular = false;
};

// Expands every mask in order: its directory part (up to its last "\" or "/")
// is opened and listed for names matching its last component
// (platform::matching_files), and each name found becomes an entry, mask after
// mask; a file that two masks match is listed twice. With Below::yes (/s), the
// folders below a mask's directory follow its own files (folder_walk.h), and
// "matches nothing" means in all of them; a mask that names a folder there
// ("dir/", "dir\", or "dir" and "." where that name is a folder, not a link
// to one) is taken as that folder's "*", its paths printed as for "dir/*"
// (with platform::folder_separator() where the mask ends without one).
// Reports on `console` each mask that matches nothing, and goes on. Returns
// the list, or nothing (after saying so) when memory for it ran out or the
// system lacked the descriptors or memory to list a mask's directory: a list
// without that directory's files is not the run that was asked for, so the
// run ends there.
enum class Below { no, yes };
std::optional<std::vector<FileEntry>> expand_masks(const std::vector<std::string>& masks,
                                                   Console& console, Below below = Below::no);

}  // namespace files
