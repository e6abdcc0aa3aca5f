// Descriptors on Windows are the C library's, each owning a Win32 handle, so
// that the program's streams can be opened on them; every call below works on
// the handle itself.
#include "platform/descriptor.h"

#include <io.h>

#include "platform/common/system_calls.h"
#include "platform/windows/call_record.h"
#include "platform/windows/win32.h"

namespace platform {

using win32::handle_of;

// The C library's own close, which reports through errno.
std::error_code close_descriptor(int fd) {
  return ::_close(fd) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

Result<FileStatus> status_of_open_file(const Fd& fd) {
  std::optional<FileStatus> st = win32::status_of_handle(handle_of(fd));
  if (!st) return win32::last_win32_error();
  return *st;
}

Result<std::size_t> read_some(const Fd& fd, void* buf, std::size_t n) {
  DWORD got = 0;
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(handle_of(fd), buf, want, &got, nullptr)) {
    // The writer of a pipe went away: that is its end, not an error.
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return win32::last_win32_error();
  }
  return static_cast<std::size_t>(got);
}

std::error_code write_all(const Fd& fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD piece = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD put = 0;
    win32::record_call(win32::Call::write, handle_of(fd));
    if (!WriteFile(handle_of(fd), p, piece, &put, nullptr)) return win32::last_win32_error();
    if (put == 0) return std::make_error_code(std::errc::no_space_on_device);
    p += put;
    n -= put;
  }
  return {};
}

std::error_code write_all_at(const Fd& fd, const void* data, std::size_t n, std::uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD piece = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    win32::record_call(win32::Call::write, handle_of(fd));
    if (!WriteFile(handle_of(fd), p, piece, &put, &at)) return win32::last_win32_error();
    if (put == 0) return std::make_error_code(std::errc::no_space_on_device);
    p += put;
    n -= put;
    offset += put;
  }
  return {};
}

std::error_code seek_to_start(const Fd& fd) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(handle_of(fd), zero, nullptr, FILE_BEGIN) ? std::error_code()
                                                                    : win32::last_win32_error();
}

std::error_code sync(const Fd& fd) {
  win32::record_call(win32::Call::flush, handle_of(fd));
  return FlushFileBuffers(handle_of(fd)) ? std::error_code() : win32::last_win32_error();
}

// Windows flushes one file at a time; the caller then flushes each.
std::error_code sync_file_system(const Fd&) {
  return std::make_error_code(std::errc::not_supported);
}

// The C library's table holds 2,048 descriptors; a run keeps half of them for
// what it holds besides a batch (its folders, the report), as the limit of
// open files is kept on Linux. A handle is no scarcer.
std::size_t descriptors_left() { return 1024; }

// Windows' handle table grows without making the process wait.
void make_room_for_descriptors(std::size_t) {}

bool has_no_name(const Fd& fd) {
  // A file deleted while open is either gone from its folder (POSIX
  // semantics) or waits there for its last handle, which no one can open.
  // Some systems (Wine) report neither and still count the deleted name: a
  // file that one name is counted for is taken to have none, which holds
  // where it is asked (after the job deleted that name through the handle
  // that checked it; no new name can be made without opening it by one).
  FILE_STANDARD_INFO info;
  return GetFileInformationByHandleEx(handle_of(fd), FileStandardInfo, &info, sizeof info) &&
         (info.DeletePending || info.NumberOfLinks <= 1);
}

std::error_code lock_whole_file(const Fd& fd, LockKind kind) {
  OVERLAPPED from_start{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (kind == LockKind::exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  // The largest range there is, so that the lock covers however far the file
  // grows. Windows locks are binding: while it is held, other programs cannot
  // write the file (nor read it, under an exclusive lock).
  if (LockFileEx(handle_of(fd), flags, 0, MAXDWORD, MAXDWORD, &from_start)) return {};
  const std::error_code error = win32::last_win32_error();
  if (error == std::errc::permission_denied)
    return std::make_error_code(std::errc::resource_unavailable_try_again);
  return error;
}

// Files on Windows have no numeric owner; this layer reports every owner as 0
// and leaves ownership to the system's own rules for new files.
std::error_code set_owner(const Fd&, std::uint32_t, std::uint32_t) { return {}; }

namespace {

LARGE_INTEGER to_filetime(const Timestamp& t) {
  // 100-nanosecond steps since 1601, as from_filetime reads them.
  constexpr std::int64_t from_1601 = 116444736000000000LL;
  LARGE_INTEGER f;
  f.QuadPart = from_1601 + t.seconds * 10000000 + t.nanoseconds / 100;
  return f;
}

}  // namespace

std::error_code set_times(const Fd& fd, const Timestamp& accessed, const Timestamp& modified) {
  // Zero leaves a time and the attributes as they are.
  FILE_BASIC_INFO change{};
  change.LastAccessTime = to_filetime(accessed);
  change.LastWriteTime = to_filetime(modified);
  return SetFileInformationByHandle(handle_of(fd), FileBasicInfo, &change, sizeof change)
             ? std::error_code()
             : win32::last_win32_error();
}

std::error_code set_permissions(const Fd& fd, unsigned permissions) {
  const HANDLE h = handle_of(fd);
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return win32::last_win32_error();
  // Only the read-only attribute says anything of the bits: set when the
  // owner may not write. Times stay as they are (0 means "unchanged").
  DWORD a = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
  if ((permissions & 0200) == 0) a |= FILE_ATTRIBUTE_READONLY;
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  FILE_BASIC_INFO change{};
  change.FileAttributes = a;
  return SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change)
             ? std::error_code()
             : win32::last_win32_error();
}

}  // namespace platform
