/*
 * Lists the subfolders of an open directory in byte order, testing an entry's name before its
 * type.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/posix/directory_reader.h"

namespace platform {

namespace {

bool is_folder(const Directory& dir, const dirent& e) {
  // Some file systems report no type, and only then is a status call needed. Neither way counts a
  // link to a folder as one.
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct ::stat st;
  return fstatat(dir.descriptor(), e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> folder_names(const Directory& dir) {
  std::vector<std::string> names;
  const std::error_code error = read_entries(dir, [&](const dirent& e) {
    const std::string_view name(e.d_name);
    if (name != "." && name != ".." && name.find('\\') == std::string_view::npos &&
        is_folder(dir, e))
      names.emplace_back(name);
    return true;
  });
  // Names read before the error are dropped, so a failure looks like a folder without subfolders.
  if (error) return {};
  std::sort(names.begin(), names.end());
  return names;
}

char folder_separator() { return '/'; }

}  // namespace platform
