#include "files/list/listed_directory.h"

#include "files/list/folder_tree.h"
#include "platform/errors.h"

namespace files {

namespace {

// The index of `dir` in its tree: the mask's directory is the tree's top.
FolderTree::Index folder_of(const ListedDirectory& dir) {
  return dir.tree ? dir.folder : FolderTree::top;
}

// Whether `dir` has an open handle that its path still leads to. The current
// directory is the process's own: no rename elsewhere moves it.
bool open_and_in_place(const ListedDirectory& dir) {
  if (!dir.handle) return false;
  return (!dir.parent && dir.path.empty()) || platform::still_leads_to(dir.path, dir.handle);
}

// A new handle on `dir`, a folder below a mask's directory, opened by name
// through each folder above it from the nearest listed one that is open and
// in place (or the mask's directory); empty when one of them is no longer
// the folder that was found.
platform::Directory reopened_below(const ListedDirectory& dir) {
  const ListedDirectory* from = dir.parent.get();
  while (from->parent && !open_and_in_place(*from)) from = from->parent.get();
  platform::Directory held;
  const platform::Directory* at = &from->handle;
  if (!from->parent && !open_and_in_place(*from)) {
    if (from->handle) return {};
    held = platform::open_directory(from->path).value_or({});
    if (!held || !(held.id() == from->id)) return {};
    at = &held;
  }
  return dir.tree->open_from(*at, folder_of(*from), dir.folder);
}

}  // namespace

platform::Result<const platform::Directory*> find_again(ListedDirectory& dir) {
  constexpr const platform::Directory* gone = nullptr;
  if (open_and_in_place(dir)) return &dir.handle;
  if (!dir.parent) {
    if (dir.handle) return gone;
    platform::Result<platform::Directory> again = platform::open_directory(dir.path);
    if (!again && platform::not_found(again.error())) return gone;
    if (!again) return again.error();
    if (!(again->id() == dir.id)) return gone;
    dir.handle = std::move(*again);
    return &dir.handle;
  }
  // An open handle whose path says otherwise may still be in place: a path
  // can be too long for the system to follow.
  platform::Directory again = reopened_below(dir);
  if (!again) return gone;
  if (!dir.handle) dir.handle = std::move(again);
  return &dir.handle;
}

const platform::Directory* checked_handle(ListedDirectory& dir) {
  return find_again(dir).value_or(nullptr);
}

void put_aside(ListedDirectory& dir) {
  dir.handle = {};
  dir.output_folder.put_aside();
}

}  // namespace files
