#include "tests/support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The first entry of the folder `fd` other than "." and "..", and whether it
// is a folder; false when it is empty (or cannot be read).
bool first_entry(int fd, std::string& name, bool& folder) {
  const int again = dup(fd);
  if (again < 0) return false;
  DIR* d = fdopendir(again);
  if (!d) {
    close(again);
    return false;
  }
  rewinddir(d);
  bool found = false;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    name = n;
    folder = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    found = true;
    break;
  }
  closedir(d);
  return found;
}

}  // namespace

bool make_folder_chain(const std::filesystem::path& where, const std::string& name, int depth) {
  int at = open(where.c_str(), folder_flags);
  for (int i = 0; at >= 0 && i < depth; ++i) {
    const int next =
        mkdirat(at, name.c_str(), 0755) == 0 ? openat(at, name.c_str(), folder_flags) : -1;
    close(at);
    at = next;
  }
  if (at < 0) return false;
  close(at);
  return true;
}

bool remove_tree(const std::filesystem::path& where, const std::string& name) {
  int fd = open(where.c_str(), folder_flags);
  // The names from `where` down to the folder `fd`; only that one is open,
  // its parent reached again through "..".
  std::vector<std::string> down;
  std::string entry = name;
  bool folder = true;
  bool ok = fd >= 0;
  while (ok) {
    if (!folder) {
      ok = unlinkat(fd, entry.c_str(), 0) == 0;
    } else if (const int child = openat(fd, entry.c_str(), folder_flags); child >= 0) {
      close(fd);
      fd = child;
      down.push_back(entry);
    } else {
      ok = false;
      break;
    }
    // The next thing to remove: an entry of the folder in hand, or that
    // folder itself once it is empty (and then the one above it).
    while (ok && !first_entry(fd, entry, folder)) {
      if (down.empty()) break;
      const int parent = openat(fd, "..", folder_flags);
      close(fd);
      fd = parent;
      ok = fd >= 0 && unlinkat(fd, down.back().c_str(), AT_REMOVEDIR) == 0;
      down.pop_back();
      if (down.empty()) break;
    }
    if (down.empty()) break;
  }
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace testing_support
