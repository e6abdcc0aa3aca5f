// Inside the Windows platform layer only: text conversion, long paths, names
// opened through directory handles, errors and the handle behind a
// descriptor. The rest of the program holds every name as UTF-8; each call
// into the system converts it to UTF-16 here. A call here that fails leaves
// why in the thread's last Win32 error, as the system's own calls do (a
// failure found here is given the Win32 code that says it); error_for turns
// it into a value.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/file_status.h"

namespace platform::win32 {

// UTF-8 to UTF-16 and back. A byte sequence that is no UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// `path` ("\" or "/"; "" is the current directory) as an absolute path with
// the \\?\ prefix, which lifts the 260-character limit; "." and ".." are
// resolved first, since the prefix turns that off.
std::wstring long_path(std::string_view path);

// Opens `name` in `dir` through the directory's handle, as the system's own
// *at() calls do: the name is looked up in that very directory, wherever its
// path leads by now. `disposition` is FILE_OPEN or FILE_CREATE (which fails on
// any existing name, a link included); `options` adds to synchronous I/O and
// never following a reparse point in `name`. Returns INVALID_HANDLE_VALUE on
// failure: ERROR_INVALID_PARAMETER for a name that is not one bare entry ("",
// ".", "..", or holding "\", "/" or ":", which would reach another folder or
// a stream of a file).
// Others may read, write, rename and delete the file meanwhile, unless
// `share` says otherwise.
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
HANDLE open_in(const Directory& dir, const std::string& name, ACCESS_MASK access, ULONG disposition,
               ULONG options, ULONG share = share_all);
// The same in the directory open as `dir`.
HANDLE open_in(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG disposition,
               ULONG options, ULONG share = share_all);

// Gives the open file `h` (opened with DELETE access) the name `to` in the
// directory open as `dir`, replacing an existing `to` only when `replace`.
// 0, or -1 (ERROR_ALREADY_EXISTS when `to` exists and may not be replaced).
int rename_open_file(HANDLE h, HANDLE dir, const std::string& to, bool replace);

// Gives the open file `h` (opened with DELETE access) the name `to` in the
// directory open as `dir`, replacing the file `to` names in one step even
// while that file is open (POSIX semantics: its open handles keep it, with
// no name). 0, or -1: ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED where
// the file system or the system cannot (FAT, exFAT, before Windows 10
// version 1709), ERROR_ACCESS_DENIED when the file `to` names is a
// directory, read-only or held without delete sharing.
int replace_with_open_file(HANDLE h, HANDLE dir, const std::string& to);

// Deletes the open file `h` (opened with DELETE access), named `name` in the
// directory open as `dir`, itself: not whatever the name leads to by now. The
// name goes at once, as on Linux, so that another file can take it while `h`
// or another handle is still open: where the system cannot delete that way
// (before Windows 10, Wine), the file is first renamed aside, to a temporary
// name beginning with "~", and goes when its last handle is closed. A read-only file
// is deleted only `even_read_only`. True, or false.
bool delete_open_file(HANDLE h, HANDLE dir, const std::string& name, bool even_read_only);

// The handle behind a directory.
HANDLE handle_of_directory(const Directory& dir);

// Calls `visit(entry, name)` for each entry of `dir`, listed through its
// handle, never through its path. Why the listing failed (a listing cut short
// would look complete), or a cleared code once it reached its end.
template <typename Visit>
[[nodiscard]] std::error_code read_entries(const Directory& dir, Visit visit);

// The one mapping of Win32 errors (NT ones converted first) to the portable
// conditions (std::errc) that the platform's predicates (platform/errors.h)
// ask: `error`, or the thread's last one. A code it does not know is io_error.
[[nodiscard]] std::error_code error_for(DWORD error);
[[nodiscard]] std::error_code last_win32_error();

// The handle behind descriptor `fd`, or INVALID_HANDLE_VALUE.
HANDLE handle_of(const Fd& fd);
// A descriptor owning `h` (closed with it); empty, and `h` closed, on failure
// (ERROR_TOO_MANY_OPEN_FILES when the C library has no descriptor left).
Fd adopt_handle(HANDLE h, int flags);

// The same for a file opened as itself: a reparse point (symbolic link,
// junction, mount point) is closed and refused with
// ERROR_CANT_RESOLVE_FILENAME, never followed.
Fd adopt_unless_reparse_point(HANDLE h, int flags);

// `fd`, or an empty descriptor (ERROR_ACCESS_DENIED) when its file has the
// read-only attribute. That attribute is what keeps a file intact, so it is honoured
// even where the system would let this process write (Wine run by root).
Fd refuse_read_only(Fd fd);

// Status of the open file `h`; kind other for a reparse point.
std::optional<FileStatus> status_of_handle(HANDLE h);

template <typename Visit>
std::error_code read_entries(const Directory& dir, Visit visit) {
  const HANDLE h = handle_of_directory(dir);
  // Entries are 8-byte aligned records, several to a call.
  std::vector<LONGLONG> buf(8192);
  FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(h, next, buf.data(),
                                      static_cast<DWORD>(buf.size() * sizeof(LONGLONG)))) {
    next = FileIdBothDirectoryInfo;
    const char* p = reinterpret_cast<const char*>(buf.data());
    for (;;) {
      const auto& e = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);
      visit(e, std::wstring_view(e.FileName, e.FileNameLength / sizeof(wchar_t)));
      if (e.NextEntryOffset == 0) break;
      p += e.NextEntryOffset;
    }
  }
  const DWORD last = GetLastError();
  return last == ERROR_NO_MORE_FILES ? std::error_code() : error_for(last);
}

}  // namespace platform::win32
