#include "files/folder_walk.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/search.h"

namespace files {

namespace {

// Where this run's outputs go, and earlier runs' did: never an input folder.
bool is_output_folder(const std::string& name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return name.size() == 3 && lower(name[0]) == 'c' && lower(name[1]) == 'o' &&
         lower(name[2]) == 'd';
}

// The path as typed of `dir`, a folder below a mask's directory: spelt out
// from the nearest folder above it whose path is (or the mask's directory).
std::string spelt_path(const ListedDirectory& dir) {
  std::vector<const ListedDirectory*> down;
  const ListedDirectory* from = &dir;
  for (; from->parent && from->path.empty(); from = from->parent.get()) down.push_back(from);
  std::string path = from->path;
  for (auto it = down.rbegin(); it != down.rend(); ++it)
    path.append((*it)->name).push_back(platform::folder_separator());
  return path;
}

// Whether `dir` has an open handle that its path still leads to. The current
// directory is the process's own: no rename elsewhere moves it. A folder's
// path is spelt out only for this, and only while it is open: few are.
bool open_and_in_place(const ListedDirectory& dir) {
  if (!dir.handle) return false;
  if (!dir.parent) return dir.path.empty() || platform::still_leads_to(dir.path, dir.handle);
  return platform::still_leads_to(dir.path.empty() ? spelt_path(dir) : dir.path, dir.handle);
}

// A new handle on `dir`, a folder below a mask's directory, opened by name
// through each folder above it from the nearest one that is open and in
// place (or the mask's directory), each checked by device and inode; empty
// when one of them is no longer the folder that was listed. At most two
// descriptors are open at a time, whatever the depth.
platform::Directory reopened(const ListedDirectory& dir) {
  std::vector<const ListedDirectory*> down;
  const ListedDirectory* from = &dir;
  do {
    down.push_back(from);
    from = from->parent.get();
  } while (from->parent && !open_and_in_place(*from));
  platform::Directory held;
  const platform::Directory* at = &from->handle;
  if (!from->parent && !open_and_in_place(*from)) {
    if (from->handle) return {};
    held = platform::open_directory(from->path);
    if (!held || !(held.id() == from->id)) return {};
    at = &held;
  }
  for (auto it = down.rbegin(); it != down.rend(); ++it) {
    platform::Directory next = platform::open_child_directory(*at, (*it)->name);
    if (!next || !(next.id() == (*it)->id)) return {};
    held = std::move(next);
    at = &held;
  }
  return held;
}

// `dir`'s handle while the walk finds it: opened straight through its
// parent's when the walk holds that open (the walk opened it a moment ago:
// its path need not be followed again), else as any folder is reopened.
const platform::Directory* opened_by_walk(ListedDirectory& dir) {
  if (!dir.parent->handle) return checked_folder_handle(dir);
  platform::Directory d = platform::open_child_directory(dir.parent->handle, dir.name);
  if (!d || !(d.id() == dir.id)) return nullptr;
  dir.handle = std::move(d);
  return &dir.handle;
}

}  // namespace

const platform::Directory* checked_folder_handle(ListedDirectory& dir) {
  if (open_and_in_place(dir)) return &dir.handle;
  // An open handle whose path says otherwise may still be in place: a path
  // can be too long for the system to follow.
  platform::Directory again = reopened(dir);
  if (!again) return nullptr;
  if (!dir.handle) dir.handle = std::move(again);
  return &dir.handle;
}

const std::vector<std::shared_ptr<ListedDirectory>>& FolderWalk::folders_in(
    const std::shared_ptr<ListedDirectory>& dir, const platform::Directory& handle,
    const WalkedChain& chain) {
  auto [it, added] = folders_.try_emplace(dir.get());
  if (!added) return it->second;
  for (const std::string& name : platform::folder_names(handle)) {
    if (is_output_folder(name)) continue;
    // Whether it is still a folder, and which, is asked again when it is opened.
    const std::optional<platform::FileStatus> st =
        platform::status_without_following_links(handle, name);
    if (!st || st->kind != platform::FileKind::directory || chain.holds(st->id)) continue;
    // Its path is spelt out only once it has entries: a copy of the whole
    // path in every folder would grow with the square of the depth.
    auto folder = std::make_shared<ListedDirectory>();
    folder->parent = dir;
    folder->name = name;
    folder->id = st->id;
    it->second.push_back(std::move(folder));
  }
  return it->second;
}

void FolderWalk::put_aside_all_but(const ListedDirectory* keep, const ListedDirectory* top) {
  for (std::shared_ptr<ListedDirectory>* held : {&current_, &parent_}) {
    if (*held && held->get() != keep && held->get() != top) put_aside(**held);
    if (held->get() != keep) held->reset();
  }
  if (current_) parent_ = std::move(current_);
}

void WalkedChain::enter(const ListedDirectory& dir) {
  while (!folders_.empty() && folders_.back() != dir.parent.get()) {
    const platform::FileId& id = folders_.back()->id;
    ids_.erase(ids_.find({id.device, id.inode}));
    folders_.pop_back();
  }
  folders_.push_back(&dir);
  ids_.insert({dir.id.device, dir.id.inode});
}

bool WalkedChain::holds(const platform::FileId& id) const {
  return ids_.count({id.device, id.inode}) > 0;
}

void FolderWalk::add_below(const std::shared_ptr<ListedDirectory>& top, const std::string& pattern,
                           std::vector<FileEntry>& list) {
  // The folders still to visit, the next one last.
  std::vector<std::shared_ptr<ListedDirectory>> to_visit;
  WalkedChain chain;
  const auto visit_later = [&](const std::shared_ptr<ListedDirectory>& dir,
                               const platform::Directory& handle) {
    chain.enter(*dir);
    const auto& folders = folders_in(dir, handle, chain);
    to_visit.insert(to_visit.end(), folders.rbegin(), folders.rend());
  };
  if (const platform::Directory* handle = checked_handle(*top)) visit_later(top, *handle);
  while (!to_visit.empty()) {
    const std::shared_ptr<ListedDirectory> dir = std::move(to_visit.back());
    to_visit.pop_back();
    // Only the way to it stays open: the folder it was found in.
    put_aside_all_but(dir->parent.get(), top.get());
    // A folder that vanished or was swapped since it was found is passed over.
    const platform::Directory* handle = opened_by_walk(*dir);
    if (!handle) continue;
    current_ = dir;
    for (const platform::MatchingFile& f : platform::matching_files(*handle, pattern)) {
      if (dir->path.empty()) dir->path = spelt_path(*dir);
      list.push_back({dir, f.name, dir->path + f.name, f.regular});
    }
    visit_later(dir, *handle);
  }
  put_aside_all_but(nullptr, top.get());
}

}  // namespace files
