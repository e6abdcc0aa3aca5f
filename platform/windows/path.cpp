#include "platform/path.h"

namespace platform {

namespace {

bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

// On Windows a drive prefix belongs to the directory part: "C:x" is x in the
// current directory of drive C.
std::size_t dir_part_length(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/");
  if (last != std::string_view::npos) return last + 1;
  return has_drive_prefix(path) ? 2 : 0;
}

std::string os_path(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace platform
