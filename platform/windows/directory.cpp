// Directory handles on Windows: a directory opened with backup semantics and
// kept open, and every name in it opened through that handle (win32::open_in),
// never through a path. It is opened without delete sharing, so that while the
// program holds it, it cannot be removed or renamed through Windows either.
#include "platform/directory.h"

#include <errno.h>
#include <fcntl.h>

#include "platform/common/system_calls.h"
#include "platform/windows/win32.h"

namespace platform {

Directory adopt_directory(Fd fd) {
  Directory d;
  if (!fd) return d;
  const std::optional<FileStatus> st = win32::status_of_handle(win32::handle_of(fd));
  if (!st) return d;
  if (st->kind != FileKind::directory) {
    errno = st->kind == FileKind::other ? ELOOP : ENOTDIR;
    return d;
  }
  d.status_ = *st;
  d.fd_ = std::move(fd);
  return d;
}

namespace {

Directory open_path(const std::wstring& path, DWORD extra_flags) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, share,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
  // A folder that may be entered but not listed is still opened, so that its
  // files can be reached by name.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win32::fail_with_last_error();
    return {};
  }
  return adopt_directory(win32::adopt_handle(h, _O_RDONLY));
}

}  // namespace

HANDLE win32::handle_of_directory(const Directory& dir) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(dir.descriptor()));
}

Directory open_directory(std::string_view path) {
  // A link or junction the user typed is followed, as any path the user types.
  return open_path(win32::long_path(path), 0);
}

Directory open_child_directory(const Directory& parent, const std::string& name) {
  constexpr ULONG as_directory = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;
  constexpr ULONG no_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;  // as open_path's
  HANDLE h = win32::open_in(parent, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_OPEN,
                            as_directory, no_delete);
  if (h == INVALID_HANDLE_VALUE && errno == EACCES)
    h = win32::open_in(parent, name, 0, FILE_OPEN, as_directory, no_delete);
  if (h == INVALID_HANDLE_VALUE) return {};
  // A link or junction in its place is opened as itself, and refused here.
  return adopt_directory(win32::adopt_handle(h, _O_RDONLY));
}

bool still_leads_to(std::string_view path, const Directory& dir) {
  const HANDLE h = CreateFileW(win32::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::optional<FileStatus> st = win32::status_of_handle(h);
  CloseHandle(h);
  return st && st->kind == FileKind::directory && st->id == dir.id();
}

std::optional<FileStatus> status_without_following_links(const Directory& dir,
                                                         const std::string& name) {
  const HANDLE h = win32::open_in(dir, name, 0, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileStatus> st = win32::status_of_handle(h);
  CloseHandle(h);
  return st;
}

int create_directory(const Directory& parent, const std::string& name) {
  const HANDLE h = win32::open_in(parent, name, FILE_LIST_DIRECTORY, FILE_CREATE,
                                  FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT);
  if (h == INVALID_HANDLE_VALUE) return -1;
  CloseHandle(h);
  return 0;
}

// Windows cannot flush a directory: its entries reach the disk with the file
// system's own journal.
int sync(const Directory&) { return 0; }

// Files on Windows have no numeric owner or group; this layer reports every
// one as 0 (see set_owner).
std::uint32_t running_user() { return 0; }
std::uint32_t running_group() { return 0; }

}  // namespace platform
