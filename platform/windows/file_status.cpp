#include "platform/file_status.h"

#include "platform/windows/win32.h"

namespace platform {

bool unchanged_since(const FileStatus& before, const FileStatus& now) {
  return before.size == now.size && before.modified == now.modified &&
         before.changed == now.changed;
}

// The bits are those the C library's stat reports on Windows (0666, or 0444
// for a read-only file), so a writable file gives 0x81b6.
std::uint16_t legacy_mode_word(const FileStatus& st) {
  std::uint16_t type = mode_device;
  if (st.kind == FileKind::regular) type = mode_regular;
  if (st.kind == FileKind::directory) type = mode_directory;
  return static_cast<std::uint16_t>(type | (st.permissions & mode_permissions));
}

std::uint16_t mode_word(unsigned posix_mode) {
  std::uint16_t type = mode_device;
  switch (posix_mode & 0170000) {
    case 0040000: type = mode_directory; break;
    case 0100000: type = mode_regular; break;
    case 0010000: type = mode_fifo; break;
  }
  return static_cast<std::uint16_t>(type | (posix_mode & mode_permissions));
}

int stat(const char* path, file_status* st) {
  const HANDLE h =
      win32::open_raw(win32::long_path(path), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const std::optional<FileStatus> s = win32::status_of_handle(h);
  CloseHandle(h);
  if (!s) return -1;
  st->mode = legacy_mode_word(*s);
  st->size = s->size;
  st->dev = s->id.device;
  st->ino = s->id.inode;
  st->nlink = s->links;
  return 0;
}

bool same_file(const file_status& a, const file_status& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

}  // namespace platform
