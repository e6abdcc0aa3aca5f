/*
 * Keeps a walk's folders as a flat tree, each with its parent's index and its name's offset in one
 * shared string; reopening one climbs the parents, then opens downwards by name, comparing
 * identities at each step.
 */
#include "files/list/folder_tree.h"

#include <limits>
#include <new>
#include <utility>

namespace files {

FolderTree::FolderTree(const platform::FileId& top_id) { folders_.push_back({top_id}); }

FolderTree::Index FolderTree::add(Index parent, std::string_view name, const platform::FileId& id) {
  constexpr std::size_t most = std::numeric_limits<Index>::max();
  if (folders_.size() >= most || names_.size() + name.size() >= most) throw std::bad_alloc();
  const auto at = static_cast<Index>(names_.size());
  names_.append(name);
  folders_.push_back({id, parent, at});
  return static_cast<Index>(folders_.size() - 1);
}

std::string FolderTree::name(Index i) const {
  // No length is stored: after adding "a" and "bc" the offsets are 0 (top), 0 and 1, so folder 1's
  // name is bytes 0 to 1.
  const std::size_t end = i + 1 < folders_.size() ? folders_[i + 1].name_at : names_.size();
  return names_.substr(folders_[i].name_at, end - folders_[i].name_at);
}

std::vector<FolderTree::Index> FolderTree::way_down(Index below, Index to) const {
  std::vector<Index> down;
  // The top is its own parent, so the climb ends only if `below` is `to` or above it.
  for (Index at = to; at != below; at = folders_[at].parent) down.push_back(at);
  return {down.rbegin(), down.rend()};
}

platform::Directory FolderTree::open_from(const platform::Directory& at, Index below,
                                          Index to) const {
  platform::Directory held;
  const platform::Directory* from = &at;
  for (const Index i : way_down(below, to)) {
    platform::Result<platform::Directory> next = platform::open_child_directory(*from, name(i));
    if (!next || !(next->id() == folders_[i].id)) return {};
    // Replaced only now, since opening the child needed the parent's handle.
    held = std::move(*next);
    from = &held;
  }
  return held;
}

}  // namespace files
