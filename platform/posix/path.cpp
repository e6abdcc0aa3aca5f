/*
 * Finds the directory part of a path and respells it for the system, taking backslashes as
 * separators too.
 */
#include "platform/path.h"

namespace platform {

std::size_t dir_part_length(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/");
  return last == std::string_view::npos ? 0 : last + 1;
}

std::string os_path(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace platform
