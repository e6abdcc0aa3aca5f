#include "files/list/folder_walk.h"

#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/list/output_folder.h"
#include "platform/ascii.h"
#include "platform/folders.h"
#include "platform/search.h"

namespace files {

namespace {

using Index = FolderTree::Index;

// Where this run's outputs go, and earlier runs' did: never an input folder,
// in whatever case its name is spelt.
bool is_output_folder(const std::string& name) {
  if (name.size() != output_folder_name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (platform::ascii_lower(name[i]) != platform::ascii_lower(output_folder_name[i]))
      return false;
  return true;
}

// The folders from a walk's top down to the one it is in, and their
// identities, so that a folder that is also one above it (a file system
// mounted inside itself) is told at once, however deep. Folders are entered
// and left in the order of a stack: each bucket of the hash of identities
// is a list through the levels, its latest level first, and leaving a level
// takes it off the front of its bucket.
class WalkedChain {
 public:
  explicit WalkedChain(const FolderTree& tree) : tree_(tree) {}

  // Folder `i` is entered: the folders after its parent are left. `listed`:
  // its files are listed (it has a ListedDirectory).
  void enter(Index i, bool listed) {
    if (!levels_.empty()) {
      while (levels_.back().folder != tree_[i].parent) leave();
    }
    if (levels_.size() + 1 > heads_.size()) rehash(2 * heads_.size() + 64);
    const Index listed_above = levels_.empty() ? FolderTree::top : levels_.back().listed_at;
    Index& head = heads_[bucket(tree_[i].id)];
    levels_.push_back({i, head, listed ? i : listed_above});
    head = static_cast<Index>(levels_.size() - 1);
  }
  // The folder just entered now has its files listed.
  void listed() { levels_.back().listed_at = levels_.back().folder; }
  // The nearest folder above the one just entered whose files are listed
  // (FolderTree::top for the mask's directory).
  Index listed_above() const {
    return levels_.size() < 2 ? FolderTree::top : levels_[levels_.size() - 2].listed_at;
  }

  bool holds(const platform::FileId& id) const {
    if (heads_.empty()) return false;
    for (Index l = heads_[bucket(id)]; l != none; l = levels_[l].next)
      if (tree_[levels_[l].folder].id == id) return true;
    return false;
  }

 private:
  static constexpr Index none = std::numeric_limits<Index>::max();
  struct Level {
    Index folder;
    Index next;       // the level below it in its bucket
    Index listed_at;  // the nearest folder at or above it whose files are listed
  };

  std::size_t bucket(const platform::FileId& id) const {
    const std::uint64_t h =
        (id.inode * 0x9E3779B97F4A7C15ull) ^ (id.device * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(h >> 32) & (heads_.size() - 1);
  }
  void leave() {
    heads_[bucket(tree_[levels_.back().folder].id)] = levels_.back().next;
    levels_.pop_back();
  }
  // `size` rounded up to a power of two, the levels threaded through again.
  void rehash(std::size_t size) {
    std::size_t n = 1;
    while (n < size) n *= 2;
    heads_.assign(n, none);
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      Index& head = heads_[bucket(tree_[levels_[l].folder].id)];
      levels_[l].next = head;
      head = static_cast<Index>(l);
    }
  }

  const FolderTree& tree_;
  std::vector<Level> levels_;
  std::vector<Index> heads_;
};

// The two handles a walk holds, on the folder it is in and on its parent, so
// that the next folder, found in one of them, is opened straight through it.
class HeldFolders {
 public:
  // The handle on folder `i` of `tree`, opened through its parent's (`top`
  // for the mask's directory), or through every folder from the top when the
  // walk holds its parent no longer; nullptr when one of them is no longer
  // the folder that was found. Afterwards, `i` and its parent are held.
  const platform::Directory* open(const FolderTree& tree, Index i, const platform::Directory& top) {
    const Index parent = tree[i].parent;
    if (current_.folder == parent && current_.handle) {
      parent_ = std::move(current_);
    } else if (!(parent_.folder == parent && parent_.handle)) {
      parent_ = {};
      if (parent != FolderTree::top) {
        parent_.handle = tree.open_from(top, FolderTree::top, parent);
        if (!parent_.handle) return nullptr;
        parent_.folder = parent;
      }
    }
    current_ = {};
    const platform::Directory& at = parent == FolderTree::top ? top : parent_.handle;
    platform::Directory d = tree.open_from(at, parent, i);
    if (!d) return nullptr;
    current_ = {i, std::move(d)};
    return &current_.handle;
  }

 private:
  struct Held {
    Index folder = FolderTree::top;
    platform::Directory handle;
  };
  Held current_, parent_;
};

}  // namespace

void FolderWalk::add_below(const std::shared_ptr<ListedDirectory>& top, const std::string& pattern,
                           FileList& list) {
  const platform::Directory* top_handle = checked_handle(*top);
  if (!top_handle) return;
  Walked& walked = walked_[top.get()];
  if (!walked.tree) walked.tree = std::make_shared<FolderTree>(top->id);
  FolderTree& tree = *walked.tree;
  WalkedChain chain(tree);
  HeldFolders held;
  // The folders still to visit, the next one last.
  std::vector<Index> to_visit;
  // `i`'s folders, listed in `handle` the first time a mask walks it, are to
  // be visited next.
  const auto visit_later = [&](Index i, const platform::Directory& handle) {
    if (!tree.children_known(i)) {
      const Index first = tree.size();
      for (const std::string& name : platform::folder_names(handle)) {
        if (is_output_folder(name)) continue;
        // Whether it is still a folder, and which, is asked again when it is opened.
        const platform::Result<platform::FileStatus> st =
            platform::status_without_following_links(handle, name);
        if (!st || st->kind != platform::FileKind::directory || chain.holds(st->id)) continue;
        tree.add(i, name, st->id);
      }
      tree[i].first_child = first;
      tree[i].children = tree.size() - first;
    }
    for (Index c = tree[i].first_child + tree[i].children; c-- > tree[i].first_child;)
      to_visit.push_back(c);
  };
  chain.enter(FolderTree::top, true);
  visit_later(FolderTree::top, *top_handle);
  while (!to_visit.empty()) {
    const Index i = to_visit.back();
    to_visit.pop_back();
    auto found = walked.listed.find(i);
    chain.enter(i, found != walked.listed.end());
    // A folder that vanished or was swapped since it was found is passed over.
    const platform::Directory* handle = held.open(tree, i, *top_handle);
    if (!handle) continue;
    for (const platform::MatchingFile f : platform::matching_files(*handle, pattern).value_or({})) {
      if (found == walked.listed.end()) {
        // Its path is spelt out only now that it has entries: a copy of the
        // whole path in every folder would grow with the square of the depth.
        const Index above = chain.listed_above();
        auto dir = std::make_shared<ListedDirectory>();
        dir->parent = above == FolderTree::top ? top : walked.listed.at(above);
        dir->path = dir->parent->path;
        for (const Index step : tree.way_down(above, i))
          dir->path.append(tree.name(step)).push_back(platform::folder_separator());
        dir->tree = walked.tree;
        dir->folder = i;
        dir->id = tree[i].id;
        found = walked.listed.emplace(i, std::move(dir)).first;
        chain.listed();
      }
      const std::shared_ptr<ListedDirectory>& dir = found->second;
      list.add(dir, f.name, f.regular);
    }
    visit_later(i, *handle);
  }
}

}  // namespace files
