/*
 * Implements the scenario folder with the wide Windows API. Names pass through at(), which makes
 * the prefixed absolute path that the calls take. The listing and the clearing of attributes share
 * one recursive walk. Where a step is checked with ASSERT, a failure leaves only that method, and
 * the calling test goes on unless it checks for it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "tests/support/folder.h"

namespace testing_support {

namespace {

// The first call measures, the second fills the buffer. The length is passed explicitly, so no
// terminator is counted; the API rejects a length of 0, hence the early return.
std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Calls `each` with the path (relative, "/" separated) and attributes of every
// entry below `sub`, a folder before what it holds.
template <class Each>
void walk(const Folder& folder, const std::string& sub, const Each& each) {
  WIN32_FIND_DATAW e;
  const HANDLE h = FindFirstFileW((folder.at(sub) + L"\\*").c_str(), &e);
  // A folder that cannot be opened adds no entries and reports nothing.
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string n = utf8(e.cFileName);
    // Following these two would make the recursion go round in the same folders.
    if (n == "." || n == "..") continue;
    const std::string rel = sub.empty() ? n : sub + "/" + n;
    each(rel, e.dwFileAttributes);
    if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) walk(folder, rel, each);
  } while (FindNextFileW(h, &e));
  FindClose(h);
}

}  // namespace

Folder::Folder(const std::filesystem::path& root) : path_(root), root_(root.string()) {}

std::wstring Folder::at(const std::string& name) const {
  // Windows does not normalize a path with this prefix, so "/" must be turned into "\" here: root
  // C:\t and name a/b give \\?\C:\t\a\b. The root itself must be absolute.
  std::wstring w = L"\\\\?\\" + wide(name.empty() ? root_ : root_ + "\\" + name);
  std::replace(w.begin() + 4, w.end(), L'/', L'\\');
  return w;
}

void Folder::file(const std::string& name, const std::string& content) const {
  // CREATE_ALWAYS empties an existing file, and share mode 0 keeps others from opening it until
  // the handle is closed.
  const HANDLE h = CreateFileW(at(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
  DWORD put = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
  CloseHandle(h);
}

void Folder::dir(const std::string& name) const {
  ASSERT_TRUE(CreateDirectoryW(at(name).c_str(), nullptr));
}

void Folder::add_attributes(const std::string& name, unsigned long a) const {
  ASSERT_TRUE(SetFileAttributesW(at(name).c_str(), GetFileAttributesW(at(name).c_str()) | a));
}

void Folder::make_read_only(const std::string& name) const {
  add_attributes(name, FILE_ATTRIBUTE_READONLY);
}

void Folder::hard_link(const std::string& existing, const std::string& name) const {
  // The API takes the new name first, the reverse of this method's parameters.
  ASSERT_TRUE(CreateHardLinkW(at(name).c_str(), at(existing).c_str(), nullptr));
}

bool Folder::read_only(const std::string& name) const {
  const DWORD a = GetFileAttributesW(at(name).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
  // count as read-only.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

std::string Folder::read(const std::string& name) const {
  const HANDLE h = CreateFileW(at(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(missing)";
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  CloseHandle(h);
  return s;
}

std::string Folder::listing() const {
  std::vector<std::string> names;
  walk(*this, "", [&](const std::string& rel, DWORD attributes) {
    names.push_back(attributes & FILE_ATTRIBUTE_DIRECTORY ? rel + "/" : rel);
  });
  std::sort(names.begin(), names.end());
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

void Folder::open_up() const {
  walk(*this, "", [&](const std::string& rel, DWORD) {
    // Sets the attributes outright, which drops hidden and system along with read-only; Windows
    // refuses to delete a read-only file.
    SetFileAttributesW(at(rel).c_str(), FILE_ATTRIBUTE_NORMAL);
  });
}

}  // namespace testing_support
