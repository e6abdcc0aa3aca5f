#include "files/list/file_list.h"

#include <map>
#include <new>
#include <string_view>
#include <system_error>

#include "files/list/folder_walk.h"
#include "platform/folders.h"
#include "platform/path.h"
#include "platform/search.h"

namespace files {

namespace {

// True when `pattern`, a mask's last component without wildcards, names a
// folder in `dir` itself. A link to a folder does not: it is listed as the
// mask's file, as without /s, and no walk goes through a link. "." and ".."
// are always folders, the directory itself and its parent; Windows looks up
// no such entry by name, so neither system is asked.
bool names_folder(const ListedDirectory& dir, const std::string& pattern) {
  if (pattern == "." || pattern == "..") return true;
  if (pattern.empty() || platform::has_wildcards(pattern)) return false;
  const platform::Result<platform::FileStatus> st =
      platform::status_without_following_links(dir.handle, pattern);
  return st && st->kind == platform::FileKind::directory;
}

// The directories listed so far, by their directory part as typed: masks of
// one directory share its handle. Only the one listed last stays open.
class Directories {
 public:
  // The directory `path`, or nullptr with why in `error`.
  std::shared_ptr<ListedDirectory> open(const std::string& path, std::error_code& error) {
    error.clear();
    auto [it, added] = known_.try_emplace(path);
    if (added) {
      platform::Result<platform::Directory> d = platform::open_directory(path);
      error = d.error();
      if (d) {
        it->second = std::make_shared<ListedDirectory>();
        it->second->path = path;
        it->second->id = d->id();
        it->second->handle = std::move(*d);
      }
    } else if (it->second) {
      const platform::Result<const platform::Directory*> again = find_again(*it->second);
      error = again.error();
      if (!again || !*again) return nullptr;
    }
    if (last_ && last_ != it->second) put_aside(*last_);
    if (it->second) last_ = it->second;
    return it->second;
  }

 private:
  std::map<std::string, std::shared_ptr<ListedDirectory>> known_;
  std::shared_ptr<ListedDirectory> last_;
};

// The names found, none when the system could not answer; `error` says why.
platform::MatchingFiles listed(platform::Result<platform::MatchingFiles> found,
                               std::error_code& error) {
  error = found.error();
  return std::move(found).value_or({});
}

// From this many masks without wildcards in one directory, it is listed once.
constexpr std::size_t index_from = 64;

}  // namespace

std::optional<FileList> expand_masks(const std::vector<std::string>& masks, Console& console,
                                     Below below_masks) {
  const bool below = below_masks == Below::yes;
  try {
    FileList list;
    Directories directories;
    FolderWalk walk;
    // A directory that many masks without wildcards name is listed once, and
    // the masks are answered from that listing.
    std::map<std::string, std::size_t> exact_names;
    for (const std::string& mask : masks)
      if (!platform::has_wildcards(mask))
        ++exact_names[mask.substr(0, platform::dir_part_length(mask))];
    std::map<std::string, platform::DirectoryIndex> indexes;
    for (const std::string& mask : masks) {
      const std::size_t split = platform::dir_part_length(mask);
      std::string prefix = mask.substr(0, split);
      std::error_code error;
      std::shared_ptr<ListedDirectory> dir = directories.open(prefix, error);
      std::string pattern = mask.substr(split);
      // With /s a mask that names a folder ("dir/", "dir\", or "dir" and
      // "." where a folder of that name is) stands for everything in it and
      // below, as "dir/*" would.
      // An empty mask names nothing.
      if (below && pattern.empty() && !mask.empty()) pattern = "*";
      platform::MatchingFiles found;
      if (dir && !platform::has_wildcards(pattern) && exact_names[prefix] >= index_from) {
        // Bounded by the masks: a folder much larger than their number is not
        // worth holding in memory for them.
        auto it = indexes.find(prefix);
        if (it == indexes.end())
          it = indexes.try_emplace(prefix, dir->handle, 16 * exact_names[prefix] + 4096).first;
        found = listed(platform::matching_files(dir->handle, pattern, it->second), error);
      } else if (dir) {
        found = listed(platform::matching_files(dir->handle, pattern), error);
      }
      if (below && dir && found.empty() && !error && names_folder(*dir, pattern)) {
        prefix = mask + platform::folder_separator();
        dir = directories.open(prefix, error);
        pattern = "*";
        if (dir) found = listed(platform::matching_files(dir->handle, pattern), error);
      }
      // Its files may well be there: "No such files" would be false, and a
      // run without them is not the run that was asked for.
      if (platform::out_of_resources(error)) {
        console.no_resources_to_list(mask);
        return std::nullopt;
      }
      const std::size_t before = list.size();
      for (const platform::MatchingFile f : found) list.add(dir, f.name, f.regular);
      if (below && dir) walk.add_below(dir, pattern, list);
      if (list.size() == before) console.no_such_files(mask);
    }
    return list;
  } catch (const std::bad_alloc&) {
    console.out_of_memory();
    return std::nullopt;
  }
}

}  // namespace files
