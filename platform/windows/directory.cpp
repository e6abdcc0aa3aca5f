// Directory handles on Windows: a directory opened with backup semantics and
// kept open, and every name in it opened through that handle (win32::open_in),
// never through a path. It is opened without delete sharing, so that while the
// program holds it, it cannot be removed or renamed through Windows either.
#include "platform/directory.h"

#include <fcntl.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/common/system_calls.h"
#include "platform/windows/call_record.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

// The directory open on `fd`, or why not (also when `fd` holds anything
// else); an empty `fd` is one the C library could not give (adopt_handle),
// the reason in the thread's last error just set.
Result<Directory> adopted(Fd fd) {
  if (!fd) return win32::last_win32_error();
  const std::optional<FileStatus> st = win32::status_of_handle(win32::handle_of(fd));
  if (!st) return win32::last_win32_error();
  if (st->kind != FileKind::directory)
    return win32::error_for(st->kind == FileKind::other ? ERROR_CANT_RESOLVE_FILENAME
                                                        : ERROR_DIRECTORY);
  return adopt_directory(std::move(fd), *st);
}

Result<Directory> open_path(const std::wstring& path, DWORD extra_flags) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, share,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
  // A folder that may be entered but not listed is still opened, so that its
  // files can be reached by name.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::last_win32_error();
  return adopted(win32::adopt_handle(h, _O_RDONLY));
}

}  // namespace

HANDLE win32::handle_of_directory(const Directory& dir) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(dir.descriptor()));
}

Result<Directory> open_directory(std::string_view path) {
  // A link or junction the user typed is followed, as any path the user types.
  return open_path(win32::long_path(path), 0);
}

namespace {

Result<Directory> open_child(const Directory& parent, const std::string& name) {
  constexpr ULONG as_directory = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;
  constexpr ULONG no_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;  // as open_path's
  HANDLE h = win32::open_in(parent, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_OPEN,
                            as_directory, no_delete);
  if (h == INVALID_HANDLE_VALUE && not_permitted(win32::last_win32_error()))
    h = win32::open_in(parent, name, 0, FILE_OPEN, as_directory, no_delete);
  if (h == INVALID_HANDLE_VALUE) return win32::last_win32_error();
  // A link or junction in its place is opened as itself, and refused here.
  return adopted(win32::adopt_handle(h, _O_RDONLY));
}

}  // namespace

Result<Directory> open_child_directory(const Directory& parent, const std::string& name) {
  return open_child(parent, name);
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

// The folder's path is checked on its own there (still_leads_to).
Result<FileStatus> status_through_path(std::string_view, const std::string&) {
  return std::make_error_code(std::errc::function_not_supported);
}

Result<FileStatus> status_without_following_links(const Directory& dir, const std::string& name) {
  const HANDLE h = win32::open_in(dir, name, 0, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (h == INVALID_HANDLE_VALUE) return win32::last_win32_error();
  const std::optional<FileStatus> st = win32::status_of_handle(h);
  const std::error_code error = st ? std::error_code() : win32::last_win32_error();
  CloseHandle(h);
  if (!st) return error;
  return *st;
}

std::error_code create_directory(const Directory& parent, const std::string& name) {
  const HANDLE h = win32::open_in(parent, name, FILE_LIST_DIRECTORY, FILE_CREATE,
                                  FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT);
  if (h == INVALID_HANDLE_VALUE) return win32::last_win32_error();
  CloseHandle(h);
  return {};
}

// A flush needs a handle that may write, which for a folder is one that may
// add entries to it: a handle of its own (the folder was opened for its
// entries only), which may add files, or else folders. NTFS then writes its
// log up to this point, which holds every change of the folder's entries so
// far; FAT and exFAT write the folder's entries and the allocation table.
std::error_code sync(const Directory& dir) {
  const HANDLE listing = win32::handle_of_directory(dir);
  HANDLE h = ReOpenFile(listing, FILE_ADD_FILE, win32::share_all, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = ReOpenFile(listing, FILE_ADD_SUBDIRECTORY, win32::share_all, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return win32::last_win32_error();
  win32::record_call(win32::Call::flush_folder, h);
  const std::error_code error = FlushFileBuffers(h) ? std::error_code() : win32::last_win32_error();
  CloseHandle(h);
  return error;
}

bool names_can_go(const Directory&) { return true; }

std::error_code sync_file_system(const Directory&) {
  return std::make_error_code(std::errc::not_supported);
}

namespace {

struct LocalMemory {
  void operator()(void* p) const { LocalFree(p); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalMemory>;

enum class Owner { read, none_kept, unreadable };

// The owner of the open directory, in `sd`, read through a handle of its own:
// the directory was opened for its entries only.
Owner owner_of(const Directory& dir, SecurityDescriptor& sd, PSID& owner) {
  const HANDLE h = ReOpenFile(win32::handle_of_directory(dir), READ_CONTROL, win32::share_all,
                              FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return Owner::unreadable;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD e = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                  nullptr, nullptr, &raw);
  CloseHandle(h);
  if (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION) return Owner::none_kept;
  if (e != ERROR_SUCCESS) return Owner::unreadable;
  sd.reset(raw);
  return owner ? Owner::read : Owner::none_kept;
}

// The user of the process's token, in `buffer`.
PSID running_user_sid(std::vector<unsigned char>& buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.resize(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid : nullptr;
}

}  // namespace

bool owned_by_trusted_user(const Directory& folder, const Directory& holder) {
  SecurityDescriptor folder_sd, holder_sd;
  PSID owner = nullptr, holder_owner = nullptr;
  switch (owner_of(folder, folder_sd, owner)) {
    case Owner::read: break;
    case Owner::none_kept: return true;
    case Owner::unreadable: return false;
  }
  if (IsWellKnownSid(owner, WinLocalSystemSid) ||
      IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
    return true;
  std::vector<unsigned char> token_user;
  const PSID user = running_user_sid(token_user);
  if (user && EqualSid(owner, user)) return true;
  return owner_of(holder, holder_sd, holder_owner) == Owner::read && EqualSid(owner, holder_owner);
}

bool may_give_files_away() {
  LUID restore;
  if (!LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &restore)) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool read =
      size > 0 && GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) return false;
  const auto* held = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& p = held->Privileges[i];
    if (p.Luid.LowPart == restore.LowPart && p.Luid.HighPart == restore.HighPart)
      return (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  return false;
}

}  // namespace platform
