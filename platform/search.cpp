#include "platform/search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "platform/path.h"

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

// Directory entries report their type in most file systems; only when one does
// not is the entry asked, still without following a link.
bool is_directory(DIR* dir, const dirent* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
  struct ::stat st;
  if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone: skip
  return S_ISDIR(st.st_mode);
}

int scan(const std::string& dir, std::string_view pattern, std::vector<std::string>& found) {
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return -1;
  errno = 0;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (visible(pattern, name) && match_mask(pattern, name) && !is_directory(d.get(), e))
      found.emplace_back(name);
    errno = 0;
  }
  return errno == 0 ? 0 : -1;
}

// Without wildcards exactly one name can match; asking for it spares reading
// a large directory once per mask when a shell has already expanded the masks.
int look_up(const std::string& dir, std::string_view name, std::vector<std::string>& found) {
  if (!visible(name, name)) return 0;
  struct ::stat st;
  const std::string path = dir + std::string(name);
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  if (!S_ISDIR(st.st_mode)) found.emplace_back(name);
  return 0;
}

// Listed only what is no directory and can be asked for its status: in a
// folder that may be listed but not searched no file could be opened, and the
// run would stop at the first.
bool qualifies(int dirfd, const dirent* e) {
  if (e->d_type == DT_DIR) return false;
  struct ::stat st;
  return fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> scan_handle(const Directory& dir, std::string_view pattern) {
  std::vector<std::string> found;
  // A descriptor of its own for reading: the listing's position is then never
  // shared with the handle, which other masks of the same folder list again.
  const int reader = openat(dir.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reader < 0) return found;
  std::unique_ptr<DIR, DirCloser> d(fdopendir(reader));
  if (!d) {
    close(reader);
    return found;
  }
  errno = 0;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (visible(pattern, name) && match_mask(pattern, name) && qualifies(dir.descriptor(), e))
      found.emplace_back(name);
    errno = 0;
  }
  // A listing cut short by an error would look complete: none rather than some.
  if (errno != 0) found.clear();
  return found;
}

}  // namespace

std::vector<std::string> matching_names(const Directory& dir, const std::string& pattern) {
  if (pattern.empty()) return {};
  if (!has_wildcards(pattern)) {
    if (!visible(pattern, pattern)) return {};
    const std::optional<FileStatus> st = status_without_following_links(dir, pattern);
    if (!st || st->kind == FileKind::directory) return {};
    return {pattern};
  }
  std::vector<std::string> found = scan_handle(dir, pattern);
  // Byte order, so that a run takes its files in the same order every time.
  std::sort(found.begin(), found.end());
  return found;
}

int findfirst(const char* mask, find_record* rec, int /*attrib*/) {
  const std::string_view m(mask);
  const std::size_t split = dir_part_length(m);
  const std::string_view pattern = m.substr(split);
  const std::string dir = os_path(m.substr(0, split));

  rec->name.clear();
  rec->pending.clear();
  if (pattern.empty()) {
    errno = ENOENT;
    return -1;
  }
  const int rc = has_wildcards(pattern) ? scan(dir.empty() ? "." : dir, pattern, rec->pending)
                                        : look_up(dir, pattern, rec->pending);
  if (rc != 0) {
    rec->pending.clear();
    return -1;
  }
  // Byte order, so that a run takes its files in the same order every time;
  // kept reversed so that each findnext takes from the back.
  std::sort(rec->pending.begin(), rec->pending.end(), std::greater<>());
  return findnext(rec);
}

int findnext(find_record* rec) {
  if (rec->pending.empty()) {
    errno = ENOENT;
    return -1;
  }
  rec->name = std::move(rec->pending.back());
  rec->pending.pop_back();
  return 0;
}

}  // namespace platform
