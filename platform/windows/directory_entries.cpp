#include "platform/directory_entries.h"

#include <errno.h>
#include <fcntl.h>

#include <optional>

#include "platform/windows/win32.h"

namespace platform {

Fd open_input(const Directory& dir, const std::string& name, bool for_update) {
  const std::wstring path = win32::child_path(dir, name);
  if (path.empty()) return Fd();
  const DWORD access = GENERIC_READ | (for_update ? GENERIC_WRITE : 0);
  return win32::adopt_unless_reparse_point(win32::open_raw(path, access, OPEN_EXISTING),
                                           for_update ? _O_RDWR : _O_RDONLY);
}

// Windows counts a name's length in UTF-16 units (255 at most on its file
// systems); a name of 255 UTF-8 bytes never has more.
std::size_t name_limit(const Directory&) { return 255; }

namespace {

std::string shortened(const std::string& base, std::size_t n) {
  if (base.size() <= n) return base;
  while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xc0) == 0x80) --n;
  return base.substr(0, n);
}

}  // namespace

TemporaryFile create_temporary_file(const Directory& dir, const std::string& base) {
  constexpr std::size_t suffix = 7;  // "_" and six characters
  const std::string stem = shortened(base, name_limit(dir) - suffix) + "_";
  const unsigned long pid = GetCurrentProcessId();
  TemporaryFile t;
  for (char c : std::string("0abcdefghijklmnopqrstuvwxyz")) {
    t.name = stem + temp_suffix(pid, c);
    const std::wstring path = win32::child_path(dir, t.name);
    if (path.empty()) return t;
    // CREATE_NEW fails on any existing name, a link included.
    t.fd = win32::adopt_handle(win32::open_raw(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW),
                               _O_RDWR);
    if (t.fd || errno != EEXIST) return t;
  }
  return t;
}

namespace {

int move(const Directory& dir, const std::string& from, const std::string& to, DWORD flags) {
  const std::wstring f = win32::child_path(dir, from), t = win32::child_path(dir, to);
  if (f.empty() || t.empty()) return -1;
  return MoveFileExW(f.c_str(), t.c_str(), flags | MOVEFILE_WRITE_THROUGH)
             ? 0
             : win32::fail_with_last_error();
}

}  // namespace

int rename_replacing(const Directory& dir, const std::string& from, const std::string& to) {
  return move(dir, from, to, MOVEFILE_REPLACE_EXISTING);
}

int rename_no_replace(const Directory& dir, const std::string& from, const std::string& to) {
  return move(dir, from, to, 0);
}

namespace {

// Deletes the open file itself, not whatever its name leads to by now. The
// name goes at once where the system can (as on Linux), so that an output can
// take it while the input is still open; otherwise it goes when the last
// handle on the file is closed.
bool delete_open_file(HANDLE h) {
  // Windows 10's own names and numbers for it, which mingw-w64's headers show
  // only to programs that refuse to start on anything older.
  constexpr auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  constexpr DWORD delete_now = 0x1 | 0x2;  // delete, with POSIX semantics
  DWORD flags = delete_now;
  if (SetFileInformationByHandle(h, disposition_ex, &flags, sizeof flags)) return true;
  FILE_DISPOSITION_INFO later{};
  later.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &later, sizeof later) != 0;
}

}  // namespace

Removal remove_unless_read_only(const Directory& dir, const std::string& name,
                                const FileId& expected) {
  const std::wstring path = win32::child_path(dir, name);
  if (path.empty()) return Removal::failed;
  const HANDLE h = win32::open_raw(path, DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return Removal::failed;
  const std::optional<FileStatus> st = win32::status_of_handle(h);
  Removal r = Removal::failed;
  if (st && (st->kind != FileKind::regular || !(st->id == expected)))
    r = Removal::not_that_file;
  else if (st && st->read_only())
    r = Removal::read_only;
  else if (st)
    r = delete_open_file(h) ? Removal::removed : Removal::failed;
  if (r == Removal::failed && st) win32::fail_with_last_error();
  CloseHandle(h);
  return r;
}

int remove_entry(const Directory& dir, const std::string& name) {
  const std::wstring path = win32::child_path(dir, name);
  if (path.empty()) return -1;
  return DeleteFileW(path.c_str()) ? 0 : win32::fail_with_last_error();
}

}  // namespace platform
