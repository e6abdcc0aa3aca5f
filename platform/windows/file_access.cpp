// Access on Windows: the security descriptor (owner, group and the access
// list, DACL) and the read-only attribute. A new file takes the inheritable
// entries of its folder; that is what an output keeps in "Cod" unless the
// input's own entries restrict it, and with /o the input's descriptor goes to
// the file that replaces it.
#include "platform/file_access.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <new>

#include "platform/windows/win32.h"

namespace platform {

namespace {

constexpr SECURITY_INFORMATION read_parts =
    DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;

bool dacl_protected(PSECURITY_DESCRIPTOR sd) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  return GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
}

// True when the list is not just what the file took from its folder: it
// inherits nothing, or holds an entry of its own. An output in "Cod" takes
// from its folder what the input took from the same folder.
bool restricted_by_its_own(PSECURITY_DESCRIPTOR sd, PACL dacl) {
  if (dacl_protected(sd)) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return true;
    if ((static_cast<const ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) == 0) return true;
  }
  return false;
}

// A handle of its own for changing the output's descriptor: the output was
// opened for its data only. The owner of a file may always change its list.
HANDLE reopened_for(const Fd& out, DWORD access) {
  return ReOpenFile(win32::handle_of(out), access, win32::share_all, 0);
}

void copy_descriptor(const Fd& out, PSECURITY_DESCRIPTOR sd, bool whole) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // No list at all lets everyone in: the output then has nothing to narrow.
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) return;
  if (!whole && !restricted_by_its_own(sd, dacl)) return;
  const SECURITY_INFORMATION inheritance = dacl_protected(sd)
                                               ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (HANDLE h = reopened_for(out, WRITE_DAC); h != INVALID_HANDLE_VALUE) {
    SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance, nullptr, nullptr,
                    dacl, nullptr);
    CloseHandle(h);
  }
  if (!whole) return;
  // Another owner only where this process may give one (an administrator's
  // restore right); otherwise the output stays the user's.
  PSID owner = nullptr, group = nullptr;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) ||
      !GetSecurityDescriptorGroup(sd, &group, &defaulted) || !owner || !group)
    return;
  if (HANDLE h = reopened_for(out, WRITE_OWNER); h != INVALID_HANDLE_VALUE) {
    SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                    owner, group, nullptr, nullptr);
    CloseHandle(h);
  }
}

}  // namespace

FileAccess access_of_open_file(const Fd& fd) {
  FileAccess a;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD e = GetSecurityInfo(win32::handle_of(fd), SE_FILE_OBJECT, read_parts, nullptr,
                                  nullptr, nullptr, nullptr, &sd);
  if (e != ERROR_SUCCESS) {
    a.known = e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION;
    return a;
  }
  try {
    a.acl.assign(static_cast<const char*>(sd), GetSecurityDescriptorLength(sd));
    a.known = true;
  } catch (const std::bad_alloc&) {
    a.acl.clear();
  }
  LocalFree(sd);
  return a;
}

bool folder_gives_access_list(const Directory&) { return true; }

AccessGiven give_access(const NewFile& out, const FileStatus& input, const FileAccess& access,
                        bool replaces_input) {
  if (access.known && !access.acl.empty()) {
    // The calls take the descriptor as writable, but only read it.
    copy_descriptor(out.fd, const_cast<char*>(access.acl.data()), replaces_input);
  }
  return !set_permissions(out.fd, input.permissions) ? AccessGiven::given
                                                     : AccessGiven::mode_failed;
}

}  // namespace platform
