// The folders inside a directory on Windows, from the system's own listing
// through the directory's handle.
#include "platform/folders.h"

#include <algorithm>
#include <string_view>

#include "platform/windows/win32.h"

namespace platform {

std::vector<std::string> folder_names(const Directory& dir) {
  std::vector<std::string> names;
  const std::error_code error =
      win32::read_entries(dir, [&](const FILE_ID_BOTH_DIR_INFO& e, std::wstring_view name) {
        // A link or junction to a folder is no folder of the tree.
        const DWORD a = e.FileAttributes;
        if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT) && name != L"." &&
            name != L"..")
          names.push_back(win32::narrow(name));
      });
  if (error) return {};
  std::sort(names.begin(), names.end());
  return names;
}

char folder_separator() { return '\\'; }

}  // namespace platform
