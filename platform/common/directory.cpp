// The answers of directory calls with why they failed, and what a name taken
// by a directory means, the same on every system.
#include "platform/directory.h"

#include "platform/common/system_calls.h"

namespace platform {

namespace {

// Why `result` is empty, or a cleared code when it is not.
template <class T>
std::error_code error_unless(const T& result) {
  return result ? std::error_code() : last_error();
}

}  // namespace

Directory open_directory(std::string_view path, std::error_code& error) {
  Directory d = open_directory(path);
  error = error_unless(d);
  return d;
}

Directory open_child_directory(const Directory& parent, const std::string& name,
                               std::error_code& error) {
  Directory d = open_child_directory(parent, name);
  error = error_unless(d);
  return d;
}

std::optional<FileStatus> status_without_following_links(const Directory& dir,
                                                         const std::string& name,
                                                         std::error_code& error) {
  std::optional<FileStatus> st = status_without_following_links(dir, name);
  error = error_unless(st);
  return st;
}

MadeDirectory make_directory(const Directory& parent, const std::string& name,
                             std::error_code& error) {
  error.clear();
  if (create_directory(parent, name) == 0) return MadeDirectory::created;
  error = last_error();
  if (!name_taken(error)) return MadeDirectory::failed;
  const std::optional<FileStatus> st = status_without_following_links(parent, name);
  if (st && st->kind == FileKind::directory) {
    error.clear();
    return MadeDirectory::already_a_directory;
  }
  error = std::make_error_code(std::errc::file_exists);
  return MadeDirectory::failed;
}

MadeDirectory make_directory(const Directory& parent, const std::string& name) {
  std::error_code unused;
  return make_directory(parent, name, unused);
}

}  // namespace platform
