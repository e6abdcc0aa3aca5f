// What the Windows program says of itself, read back from corvos2.exe as the
// system reads it: its version information (as Explorer's Properties show
// it) and the manifest the loader applies when it starts the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "corvos2/version.h"

namespace {

std::wstring widen(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size()))));
  return w;
}

const std::wstring program = widen(CORVOS2_BINARY);

// The version information's block, or none when the program has none.
std::vector<unsigned char> version_information() {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// The string `name` of the block's U.S. English, Unicode table, or "(none)".
std::wstring version_string(std::vector<unsigned char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (block.empty() || !VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0)
    return L"(none)";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(WindowsResources, VersionInformationNamesTheProgramItsVersionAndLicence) {
  std::vector<unsigned char> block = version_information();
  ASSERT_FALSE(block.empty()) << "corvos2.exe has no version information";
  const std::wstring version = widen(CORVOS2_VERSION);
  EXPECT_EQ(version_string(block, L"ProductName"), L"corvos2");
  EXPECT_EQ(version_string(block, L"ProductVersion"), version);
  EXPECT_EQ(version_string(block, L"FileVersion"), version);
  EXPECT_EQ(version_string(block, L"OriginalFilename"), L"corvos2.exe");
  EXPECT_EQ(version_string(block, L"FileDescription"),
            L"corvos2: encode and decode files with a password");
  EXPECT_NE(version_string(block, L"LegalCopyright").find(L"MIT License"), std::wstring::npos);
  // The numbers Windows compares (an installer, a script asking
  // VersionInfo.FileVersionRaw): the same version.
  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
  const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  const std::wstring from_numbers = std::to_wstring(HIWORD(numbers->dwFileVersionMS)) + L"." +
                                    std::to_wstring(LOWORD(numbers->dwFileVersionMS)) + L"." +
                                    std::to_wstring(HIWORD(numbers->dwFileVersionLS));
  EXPECT_EQ(from_numbers, version);
  EXPECT_EQ(LOWORD(numbers->dwFileVersionLS), 0);
  EXPECT_EQ(numbers->dwFileType, static_cast<DWORD>(VFT_APP));
}

// The manifest the loader reads: resource 1 of type RT_MANIFEST.
std::string manifest() {
  const HMODULE image = LoadLibraryExW(program.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return "";
  std::string text;
  if (const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const HGLOBAL loaded = LoadResource(image, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    if (bytes != nullptr) text.assign(bytes, SizeofResource(image, found));
  }
  FreeLibrary(image);
  return text;
}

TEST(WindowsResources, ManifestAsksForLongPathsTheUtf8CodePageAndNamesTheSystems) {
  const std::string text = manifest();
  ASSERT_FALSE(text.empty()) << "corvos2.exe has no manifest";
  const char* const wanted[] = {
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
      "<requestedExecutionLevel level=\"asInvoker\"",
      // Windows 10 and 11, 8.1, 8, 7
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
      "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",
      "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",
  };
  for (const char* w : wanted) EXPECT_NE(text.find(w), std::string::npos) << w;
  EXPECT_NE(text.find("version=\"" CORVOS2_VERSION ".0\""), std::string::npos);
}

}  // namespace
