/*
 * Turns the system's stat record into a FileStatus, splitting st_mode into a file kind and
 * permission bits.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

#include "platform/posix/status_record.h"

namespace platform {

namespace {

FileKind kind_of(unsigned posix_mode) {
  if (S_ISREG(posix_mode)) return FileKind::regular;
  if (S_ISDIR(posix_mode)) return FileKind::directory;
  return FileKind::other;
}

}  // namespace

FileStatus to_status(const struct ::stat& s) {
  FileStatus st;
  st.kind = kind_of(s.st_mode);
  // Only the nine rwx bits are kept: 0104755 gives 0755, without the type and set-user-ID bits.
  st.permissions = s.st_mode & 0777;
  st.size = static_cast<std::uint64_t>(s.st_size);
  st.accessed = {s.st_atim.tv_sec, s.st_atim.tv_nsec};
  st.modified = {s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
  st.changed = {s.st_ctim.tv_sec, s.st_ctim.tv_nsec};
  st.owner = s.st_uid;
  st.group = s.st_gid;
  st.id = {s.st_dev, s.st_ino};
  st.links = s.st_nlink;
  return st;
}

}  // namespace platform
