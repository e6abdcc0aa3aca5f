// Directory calls when no one asks why they failed, and what a name taken by
// a directory means, the same on every system.
#include "platform/directory.h"

#include "platform/common/system_calls.h"

namespace platform {

Directory adopt_directory(Fd fd, const FileStatus& st) {
  Directory d;
  d.id_ = st.id;
  d.owner_ = st.owner;
  d.fd_ = std::move(fd);
  return d;
}

Directory open_directory(std::string_view path) {
  std::error_code unused;
  return open_directory(path, unused);
}

Directory open_child_directory(const Directory& parent, const std::string& name) {
  std::error_code unused;
  return open_child_directory(parent, name, unused);
}

std::optional<FileStatus> status_without_following_links(const Directory& dir,
                                                         const std::string& name) {
  std::error_code unused;
  return status_without_following_links(dir, name, unused);
}

MadeDirectory make_directory(const Directory& parent, const std::string& name,
                             std::error_code& error) {
  error = create_directory(parent, name);
  if (!error) return MadeDirectory::created;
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
