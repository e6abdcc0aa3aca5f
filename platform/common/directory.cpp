// How a directory handle is made, and what a name taken by a directory
// means, the same on every system.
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

Result<MadeDirectory> make_directory(const Directory& parent, const std::string& name) {
  const std::error_code error = create_directory(parent, name);
  if (!error) return MadeDirectory::created;
  if (!name_taken(error)) return error;
  const Result<FileStatus> st = status_without_following_links(parent, name);
  if (st && st->kind == FileKind::directory) return MadeDirectory::already_a_directory;
  return std::make_error_code(std::errc::file_exists);
}

}  // namespace platform
