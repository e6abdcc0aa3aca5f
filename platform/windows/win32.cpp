#include "platform/windows/win32.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <vector>

#include "platform/common/temporary_name.h"
#include "platform/directory_entries.h"
#include "platform/windows/call_record.h"

namespace platform::win32 {

namespace {

// One entry of a directory: no other folder, no stream of a file.
bool is_bare_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), s.data(), n,
                      nullptr, nullptr);
  return s;
}

std::wstring long_path(std::string_view path) {
  std::wstring w = widen(path.empty() ? std::string_view(".") : path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  if (w.rfind(L"\\\\?\\", 0) == 0) return w;
  // GetFullPathNameW resolves "." and "..", which the prefix would take
  // literally, and takes the current directory of a bare drive ("C:x").
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return w;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

HANDLE open_in(const Directory& dir, const std::string& name, ACCESS_MASK access, ULONG disposition,
               ULONG options, ULONG share) {
  return open_in(handle_of_directory(dir), name, access, disposition, options, share);
}

HANDLE open_in(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG disposition,
               ULONG options, ULONG share) {
  if (!is_bare_name(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring w = widen(name);
  UNICODE_STRING object_name;
  object_name.Buffer = w.data();
  object_name.Length = object_name.MaximumLength = static_cast<USHORT>(w.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  // Case-insensitive, as every Win32 call looks names up.
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                   FILE_ATTRIBUTE_NORMAL, share, disposition,
                   options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (status < 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

namespace {

// The system's rename record, which ends in the new name, looked up in `dir`:
// `first` is ReplaceIfExists for FileRenameInformation (10), the flags for
// FileRenameInformationEx (65), in the same four bytes. (Win32's
// SetFileInformationByHandle would take the name relative to the current
// directory under Wine.)
int rename_with_record(HANDLE h, HANDLE dir, const std::string& to, ULONG first, ULONG info_class) {
  if (!is_bare_name(to)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const std::wstring target = widen(to);
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  std::memcpy(buf.data(), &first, sizeof first);
  info->RootDirectory = dir;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  target.copy(info->FileName, target.size());
  IO_STATUS_BLOCK io;
  const NTSTATUS status = NtSetInformationFile(h, &io, info, static_cast<ULONG>(buf.size()),
                                               static_cast<FILE_INFORMATION_CLASS>(info_class));
  if (status >= 0) {
    record_call(Call::renamed, h);
    return 0;
  }
  SetLastError(RtlNtStatusToDosError(status));
  return -1;
}

}  // namespace

int rename_open_file(HANDLE h, HANDLE dir, const std::string& to, bool replace) {
  return rename_with_record(h, dir, to, replace ? TRUE : FALSE, 10);
}

int replace_with_open_file(HANDLE h, HANDLE dir, const std::string& to) {
  // FileRenameInformationEx: replace if it exists, with POSIX semantics.
  return rename_with_record(h, dir, to, 0x1 | 0x2, 65);
}

bool delete_open_file(HANDLE h, HANDLE dir, const std::string& name, bool even_read_only) {
  // Windows 10's own names and numbers for it, which mingw-w64's headers show
  // only to programs that refuse to start on anything older.
  constexpr auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  DWORD delete_now = 0x1 | 0x2;  // delete, with POSIX semantics
  if (even_read_only) delete_now |= 0x10;
  record_call(Call::losing_name, h);
  if (SetFileInformationByHandle(h, disposition_ex, &delete_now, sizeof delete_now)) return true;
  if (even_read_only) {
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &writable, sizeof writable);
  }
  // Out of the way first, so that the name is free at once.
  std::string aside;
  const std::error_code moved = try_temporary_names(
      "~" + name.substr(0, 200) + "_", ".gone", aside, [&](const std::string& to) {
        return rename_open_file(h, dir, to, false) == 0 ? std::error_code() : last_win32_error();
      });
  if (moved && !name_taken(moved)) return false;
  FILE_DISPOSITION_INFO later{};
  later.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &later, sizeof later);
}

std::error_code error_for(DWORD error) {
  using std::errc;
  const auto portable = [](errc e) { return std::make_error_code(e); };
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME: return portable(errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return portable(errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return portable(errc::file_exists);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING: return portable(errc::resource_unavailable_try_again);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return portable(errc::no_space_on_device);
    case ERROR_DIRECTORY: return portable(errc::not_a_directory);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT: return portable(errc::not_enough_memory);
    case ERROR_TOO_MANY_OPEN_FILES: return portable(errc::too_many_files_open);
    case ERROR_FILENAME_EXCED_RANGE: return portable(errc::filename_too_long);
    case ERROR_DIR_NOT_EMPTY: return portable(errc::directory_not_empty);
    case ERROR_INVALID_HANDLE: return portable(errc::bad_file_descriptor);
    case ERROR_NOT_SAME_DEVICE: return portable(errc::cross_device_link);
    case ERROR_CANT_RESOLVE_FILENAME: return portable(errc::too_many_symbolic_link_levels);
    case ERROR_INVALID_PARAMETER: return portable(errc::invalid_argument);
    case ERROR_NOT_SUPPORTED: return portable(errc::not_supported);
    // The reader of a pipe has gone: Windows says it is being closed, Wine
    // that it is not connected.
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_BROKEN_PIPE: return portable(errc::broken_pipe);
    default: return portable(errc::io_error);
  }
}

std::error_code last_win32_error() { return error_for(GetLastError()); }

HANDLE handle_of(const Fd& fd) {
  if (!fd) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd.get()));
}

Fd adopt_handle(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE) return Fd();
  // Binary: the C library must never translate line ends in file contents.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  // The C library fails only when its table of descriptors is full.
  if (fd < 0) {
    CloseHandle(h);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return Fd(fd);
}

// A reparse point (symbolic link, junction, mount point) is opened as itself
// and refused here, never followed.
Fd adopt_unless_reparse_point(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE) return Fd();
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return Fd();
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    CloseHandle(h);
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return Fd();
  }
  return adopt_handle(h, flags);
}

Fd refuse_read_only(Fd fd) {
  const std::optional<FileStatus> st = status_of_handle(handle_of(fd));
  if (!st) return Fd();
  if (st->read_only()) {
    fd = Fd();
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return fd;
}

namespace {

Timestamp from_filetime(LARGE_INTEGER t) {
  // 100-nanosecond steps since 1601; the program counts from 1970.
  constexpr std::int64_t from_1601 = 116444736000000000LL;
  const std::int64_t since_1970 = t.QuadPart - from_1601;
  std::int64_t seconds = since_1970 / 10000000, rest = since_1970 % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return {seconds, rest * 100};
}

}  // namespace

std::optional<FileStatus> status_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    FileStatus st;  // a console, pipe or device: nothing to convert
    return st;
  }
  if (!GetFileInformationByHandle(h, &info) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  FileStatus st;
  const DWORD a = info.dwFileAttributes;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT)
    st.kind = FileKind::other;
  else
    st.kind = (a & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory : FileKind::regular;
  // As the C library's stat shows them: read for all, write for all unless
  // read-only, and search for directories.
  st.permissions = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (st.kind == FileKind::directory) st.permissions |= 0111;
  st.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  st.accessed = from_filetime(basic.LastAccessTime);
  st.modified = from_filetime(basic.LastWriteTime);
  st.changed = from_filetime(basic.ChangeTime);
  st.id = {info.dwVolumeSerialNumber,
           (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  st.links = info.nNumberOfLinks;
  return st;
}

}  // namespace platform::win32
