// The folders inside a directory on Windows, from the system's own listing
// through the directory's handle.
#include "platform/folders.h"

#include <algorithm>
#include <string_view>

#include "platform/windows/win32.h"

namespace platform {

std::vector<std::string> folder_names(const Directory& dir) {
  std::vector<std::string> names;
  const HANDLE h = win32::handle_of_directory(dir);
  // Entries are 8-byte aligned records, several to a call.
  std::vector<LONGLONG> buf(8192);
  FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(h, next, buf.data(),
                                      static_cast<DWORD>(buf.size() * sizeof(LONGLONG)))) {
    next = FileIdBothDirectoryInfo;
    const char* p = reinterpret_cast<const char*>(buf.data());
    for (;;) {
      const auto& e = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);
      const std::wstring_view name(e.FileName, e.FileNameLength / sizeof(wchar_t));
      // A link or junction to a folder is no folder of the tree.
      const DWORD a = e.FileAttributes;
      if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT) && name != L"." &&
          name != L"..")
        names.push_back(win32::narrow(name));
      if (e.NextEntryOffset == 0) break;
      p += e.NextEntryOffset;
    }
  }
  // A listing cut short by an error would look complete: none rather than some.
  if (GetLastError() != ERROR_NO_MORE_FILES) return {};
  std::sort(names.begin(), names.end());
  return names;
}

char folder_separator() { return '\\'; }

}  // namespace platform
