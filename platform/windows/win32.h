// Inside the Windows platform layer only: text conversion, long paths, error
// numbers and the handle behind a descriptor. The rest of the program holds
// every name as UTF-8; each call into the system converts it to UTF-16 here.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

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

// The path of the open file or directory `h` as the system names it now
// (\\?\ form). Empty, with errno, when it cannot be told.
std::wstring path_of_handle(HANDLE h);

// The path by which `name` in `dir` is reached: the directory's path as the
// system names it now, and the name. Empty, with errno EINVAL, for a name that
// is not one bare entry ("", ".", "..", or holding "\", "/" or ":", which
// would reach another folder or a stream of a file).
//
// Windows has no *at() calls in its documented interface, so a name is always
// resolved by path. That path still leads to `dir`: a directory held open by
// this layer cannot be renamed or removed (it is opened without delete
// sharing), nor can any folder above it.
std::wstring child_path(const Directory& dir, const std::string& name);

// The handle behind a directory.
HANDLE handle_of_directory(const Directory& dir);

// Sets errno for the thread's last Win32 error and returns -1.
int fail_with_last_error();
int errno_for(DWORD error);

// The handle behind descriptor `fd`, or INVALID_HANDLE_VALUE.
HANDLE handle_of(const Fd& fd);
// A descriptor owning `h` (closed with it); empty, and `h` closed, on failure.
Fd adopt_handle(HANDLE h, int flags);

// The same for a file opened as itself: a reparse point (symbolic link,
// junction, mount point) is closed and refused with ELOOP, never followed.
Fd adopt_unless_reparse_point(HANDLE h, int flags);

// Status of the open file `h`; kind other for a reparse point.
std::optional<FileStatus> status_of_handle(HANDLE h);

// Opens `path` itself (never what a reparse point leads to) with `access`,
// sharing everything, for `disposition` (OPEN_EXISTING, CREATE_NEW).
HANDLE open_raw(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags = 0);

}  // namespace platform::win32
