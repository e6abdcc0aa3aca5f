// The security descriptor of an input going to its output on Windows.
#include "platform/file_access.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/windows/win32.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

using testing_support::ScratchDir;
using testing_support::write_file;

// The file's access list in the system's text form ("" when unreadable).
std::wstring dacl_text(const Fd& fd) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(win32::handle_of(fd), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return L"";
  wchar_t* text = nullptr;
  std::wstring s;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    s = text;
    LocalFree(text);
  }
  LocalFree(sd);
  return s;
}

// The text form of the user this process runs as.
std::wstring own_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  char buf[256];
  DWORD n = 0;
  std::wstring s;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &n) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
    s = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return s;
}

// An input that only its owner and the system may reach (no entry for
// everyone, which a new file gets), its list its own rather than its
// folder's: /o and "Cod" both keep it.
TEST(WindowsFileAccess, ProtectedListGoesToTheOutput) {
  const std::wstring me = own_sid();
  ASSERT_NE(me, L"");
  for (const bool replaces_input : {true, false}) {
    ScratchDir scratch;
    write_file(scratch / "in", "secret");
    PSECURITY_DESCRIPTOR wanted = nullptr;
    const std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;" + me + L")";
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
    std::wstring path = (scratch / "in").wstring();
    ASSERT_EQ(SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(wanted);

    const Directory dir = open_directory(scratch.path().string()).value_or({});
    Fd in = open_input(dir, "in", false).value_or(Fd());
    TemporaryFile out = create_temporary_file(dir, "in").value_or(TemporaryFile());
    ASSERT_TRUE(in && out.fd);
    if (dacl_text(in).find(L";;;WD)") != std::wstring::npos)
      GTEST_SKIP() << "this system does not keep the access list set on a file (Wine maps it "
                      "to permission bits)";
    const Result<FileStatus> st = status_of_open_file(in);
    ASSERT_TRUE(st);
    ASSERT_EQ(give_access({out.fd, FileStatus{}}, *st, access_of_open_file(in), replaces_input),
              AccessGiven::given);
    EXPECT_EQ(dacl_text(out.fd), dacl_text(in)) << (replaces_input ? "/o" : "Cod");
  }
}

}  // namespace
}  // namespace platform
