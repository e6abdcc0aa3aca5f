#include "platform/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace platform {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool is_folder(const Directory& dir, const dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct ::stat st;
  return fstatat(dir.descriptor(), e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> folder_names(const Directory& dir) {
  std::vector<std::string> names;
  // A descriptor of its own, so that the handle's position is never moved.
  const int reader = openat(dir.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reader < 0) return names;
  std::unique_ptr<DIR, DirCloser> d(fdopendir(reader));
  if (!d) {
    close(reader);
    return names;
  }
  errno = 0;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (name != "." && name != ".." && name.find('\\') == std::string_view::npos &&
        is_folder(dir, *e))
      names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return {};
  std::sort(names.begin(), names.end());
  return names;
}

char folder_separator() { return '/'; }

}  // namespace platform
