/*
 * Turns the system's stat record into the program's own status types and mode words, and compares
 * such records. One conversion yields FileStatus, the other the smaller file_status that stat
 * fills in by path. Both drop setuid, setgid and sticky.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

#include "platform/path.h"
#include "platform/status_record.h"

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
  st.permissions = s.st_mode & 0777;
  st.size = static_cast<std::uint64_t>(s.st_size);
  // Nanoseconds are kept so that unchanged_since can tell apart two writes within one second.
  st.modified = {s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
  st.changed = {s.st_ctim.tv_sec, s.st_ctim.tv_nsec};
  st.owner = s.st_uid;
  st.group = s.st_gid;
  st.id = {s.st_dev, s.st_ino};
  st.links = s.st_nlink;
  return st;
}

// The change time catches a rewrite of equal length whose modification time was put back, since
// setting file times itself moves the change time.
bool unchanged_since(const FileStatus& before, const FileStatus& now) {
  return before.size == now.size && before.modified == now.modified &&
         before.changed == now.changed;
}

std::uint16_t legacy_mode_word(const FileStatus& st) {
  std::uint16_t type = mode_device;
  if (st.kind == FileKind::regular) type = mode_regular;
  if (st.kind == FileKind::directory) type = mode_directory;
  return static_cast<std::uint16_t>(type | (st.permissions & mode_permissions));
}

std::uint16_t mode_word(unsigned posix_mode) {
  std::uint16_t type = mode_device;
  // The S_IS macros compare the whole type field, so at most one of these matches; links, sockets
  // and devices keep the default.
  if (S_ISDIR(posix_mode)) type = mode_directory;
  if (S_ISREG(posix_mode)) type = mode_regular;
  if (S_ISFIFO(posix_mode)) type = mode_fifo;
  return static_cast<std::uint16_t>(type | (posix_mode & mode_permissions));
}

file_status to_file_status(const struct ::stat& s) {
  file_status st;
  st.mode = mode_word(s.st_mode);
  st.size = static_cast<std::uint64_t>(s.st_size);
  st.dev = s.st_dev;
  st.ino = s.st_ino;
  st.nlink = s.st_nlink;
  return st;
}

int stat(const char* path, file_status* st) {
  struct ::stat s;
  // A link is described itself, not its target. On failure *st stays untouched and errno is
  // lstat's.
  if (lstat(os_path(path).c_str(), &s) != 0) return -1;
  *st = to_file_status(s);
  return 0;
}

// Inode numbers are unique only within one device, so both must agree.
bool same_file(const file_status& a, const file_status& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

}  // namespace platform
