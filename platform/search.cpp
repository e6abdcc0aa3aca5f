#include "platform/search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/system_calls.h"

namespace platform {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool visible(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  if (name.find('\\') != std::string_view::npos) return false;
  // The shell's rule: a leading "." must be asked for.
  return name[0] != '.' || pattern[0] == '.';
}

// Whether a directory entry is listed: only what is no directory (judged
// without following a link) and can be asked for its status. In a folder that
// may be listed but not searched no file could be opened, and the run would
// stop at the first; search permission belongs to the folder, so one answer
// tells for all its entries, and the types the entries report do the rest.
class Qualifier {
 public:
  explicit Qualifier(int dirfd) : dirfd_(dirfd) {}

  // Sets `regular` to whether the entry is a regular file.
  bool listed(const dirent* e, bool& regular) {
    regular = e->d_type == DT_REG;
    if (e->d_type == DT_DIR) return false;
    if (searchable_ && e->d_type != DT_UNKNOWN) return true;
    struct ::stat st;
    if (fstatat(dirfd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      unsearchable_ = errno == EACCES;
      return false;
    }
    searchable_ = true;
    regular = S_ISREG(st.st_mode);
    return !S_ISDIR(st.st_mode);
  }
  bool unsearchable() const { return unsearchable_; }

 private:
  int dirfd_;
  bool searchable_ = false, unsearchable_ = false;
};

std::vector<MatchingFile> scan_handle(const Directory& dir, std::string_view pattern) {
  std::vector<MatchingFile> found;
  // A descriptor of its own for reading: the listing's position is then never
  // shared with the handle, which other masks of the same folder list again.
  const int reader = openat(dir.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reader < 0) return found;
  std::unique_ptr<DIR, DirCloser> d(fdopendir(reader));
  if (!d) {
    close(reader);
    return found;
  }
  Qualifier qualifier(dir.descriptor());
  errno = 0;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view name(e->d_name);
    bool regular = false;
    if (visible(pattern, name) && match_mask(pattern, name) && qualifier.listed(e, regular))
      found.push_back({std::string(name), regular});
    if (qualifier.unsearchable()) return {};
    errno = 0;
  }
  // A listing cut short by an error would look complete: none rather than some.
  if (errno != 0) found.clear();
  return found;
}

}  // namespace

std::vector<MatchingFile> look_up_matching(const Directory& dir, const std::string& pattern) {
  if (!visible(pattern, pattern)) return {};
  const std::optional<FileStatus> st = status_without_following_links(dir, pattern);
  if (!st || st->kind == FileKind::directory) return {};
  return {{pattern, st->kind == FileKind::regular}};
}

std::vector<MatchingFile> list_matching(const Directory& dir, const std::string& pattern) {
  return scan_handle(dir, pattern);
}

std::optional<std::vector<std::pair<std::string, FileKind>>> list_all_entries(const Directory& dir,
                                                                              std::size_t limit) {
  const int reader = openat(dir.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reader < 0) return std::nullopt;
  std::unique_ptr<DIR, DirCloser> d(fdopendir(reader));
  if (!d) {
    close(reader);
    return std::nullopt;
  }
  std::vector<std::pair<std::string, FileKind>> entries;
  bool searchable = false;
  errno = 0;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (name == "." || name == ".." || name.find('\\') != std::string_view::npos) continue;
    if (e->d_type == DT_UNKNOWN || entries.size() == limit) return std::nullopt;
    // As for a listing: one status call tells whether the folder may be
    // searched, without which a lookup would find nothing.
    if (!searchable) {
      struct ::stat st;
      if (fstatat(dir.descriptor(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      searchable = true;
    }
    const FileKind kind = e->d_type == DT_DIR   ? FileKind::directory
                          : e->d_type == DT_REG ? FileKind::regular
                                                : FileKind::other;
    entries.emplace_back(std::string(name), kind);
    errno = 0;
  }
  if (errno != 0) return std::nullopt;
  return entries;
}

}  // namespace platform
