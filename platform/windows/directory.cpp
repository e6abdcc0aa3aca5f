// Directory handles on Windows: a directory opened with backup semantics and
// kept open. It is opened without delete sharing, so while the program holds
// it nobody can rename or remove it, or any folder above it; names in it are
// reached through its path (see win32.h).
#include "platform/directory.h"

#include <errno.h>
#include <fcntl.h>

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

std::wstring win32::child_path(const Directory& dir, const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/:") != std::string::npos) {
    errno = EINVAL;
    return {};
  }
  std::wstring path = path_of_handle(handle_of_directory(dir));
  if (path.empty()) return path;
  if (path.back() != L'\\') path += L'\\';
  return path + widen(name);
}

HANDLE win32::handle_of_directory(const Directory& dir) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(dir.descriptor()));
}

Directory open_directory(std::string_view path) {
  // A link or junction the user typed is followed, as any path the user types.
  return open_path(win32::long_path(path), 0);
}

Directory open_child_directory(const Directory& parent, const std::string& name) {
  const std::wstring path = win32::child_path(parent, name);
  if (path.empty()) return {};
  return open_path(path, FILE_FLAG_OPEN_REPARSE_POINT);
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
  const std::wstring path = win32::child_path(dir, name);
  if (path.empty()) return std::nullopt;
  const HANDLE h = win32::open_raw(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileStatus> st = win32::status_of_handle(h);
  CloseHandle(h);
  return st;
}

MadeDirectory make_directory(const Directory& parent, const std::string& name) {
  const std::wstring path = win32::child_path(parent, name);
  if (path.empty()) return MadeDirectory::failed;
  if (CreateDirectoryW(path.c_str(), nullptr)) return MadeDirectory::created;
  win32::fail_with_last_error();
  if (errno != EEXIST) return MadeDirectory::failed;
  const std::optional<FileStatus> st = status_without_following_links(parent, name);
  if (st && st->kind == FileKind::directory) return MadeDirectory::already_a_directory;
  errno = EEXIST;
  return MadeDirectory::failed;
}

// Windows cannot flush a directory: its entries reach the disk with the file
// system's own journal.
int sync(const Directory&) { return 0; }

std::uint32_t running_user() { return 0; }

}  // namespace platform
