/*
 * Path-based file operations that give a POSIX-like result, 0 or -1, on top of Win32 calls. UTF-8
 * paths go through win32::long_path first, and a failed system call is turned into errno by
 * win32::fail_with_last_error.
 */
#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>

#include "platform/windows/win32.h"

namespace platform {

int chmod(const char* path, std::uint16_t mode) {
  Fd fd = win32::adopt_unless_reparse_point(
      win32::open_raw(win32::long_path(path), FILE_WRITE_ATTRIBUTES, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS),
      _O_RDONLY);
  if (!fd) return -1;
  return set_permissions(fd, mode & 0777);
}

int mkdir(const char* path) {
  const std::wstring p = win32::long_path(path);
  if (CreateDirectoryW(p.c_str(), nullptr)) return 0;
  win32::fail_with_last_error();
  if (errno != EEXIST) return -1;
  const DWORD a = GetFileAttributesW(p.c_str());
  // A directory already there gives EACCES and any other entry EEXIST, so callers can tell the two
  // apart.
  errno = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? EACCES : EEXIST;
  return -1;
}

int remove(const char* path) {
  const std::wstring p = win32::long_path(path);
  const DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return win32::fail_with_last_error();
  if (a & FILE_ATTRIBUTE_READONLY) {
    errno = EACCES;
    return -1;
  }
  return DeleteFileW(p.c_str()) ? 0 : win32::fail_with_last_error();
}

int rename(const char* from, const char* to) {
  // Without a replace flag, an existing target makes the move fail.
  return MoveFileExW(win32::long_path(from).c_str(), win32::long_path(to).c_str(),
                     MOVEFILE_WRITE_THROUGH)
             ? 0
             : win32::fail_with_last_error();
}

int mktemp(std::string& templ) {
  const std::size_t n = templ.size();
  if (n < 6 || templ.compare(n - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  const unsigned long pid = GetCurrentProcessId();
  // Up to 27 names are tried, '0' first and then 'a' to 'z'; templ keeps the last one tried even
  // on failure.
  for (char c : std::string("0abcdefghijklmnopqrstuvwxyz")) {
    templ.replace(n - 6, 6, temp_suffix(pid, c));
    if (GetFileAttributesW(win32::long_path(templ).c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  }
  errno = EEXIST;
  return -1;
}

// Windows cannot flush a directory.
int sync_dir_of(const char*) { return 0; }

}  // namespace platform
