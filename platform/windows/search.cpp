// Directory search on Windows: the system's own listing, which names every
// entry with its attributes. Hidden and system entries are left out, as the
// system's own tools do, in place of Linux's leading-dot rule.
#include "platform/search.h"

#include <optional>

#include "platform/common/system_calls.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

bool qualifies(const FILE_ID_BOTH_DIR_INFO& e, std::wstring_view name) {
  const DWORD a = e.FileAttributes;
  if (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
  // A link or junction to a directory is listed (and refused when opened);
  // a real directory never is.
  if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return name != L"." && name != L"..";
}

// Lists the directory through its handle, never through its path.
std::vector<MatchingFile> scan(const Directory& dir, std::string_view pattern,
                               std::error_code& error) {
  error.clear();
  std::vector<MatchingFile> found;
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
      if (qualifies(e, name)) {
        std::string n = win32::narrow(name);
        // What is neither a directory nor a link, device or other special
        // entry is a plain file, which the job may open straight away.
        const bool regular =
            !(e.FileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
        if (match_mask(pattern, n)) found.push_back({std::move(n), regular});
      }
      if (e.NextEntryOffset == 0) break;
      p += e.NextEntryOffset;
    }
  }
  // A listing cut short by an error would look complete: none rather than some.
  if (const DWORD last = GetLastError(); last != ERROR_NO_MORE_FILES) {
    error = win32::error_for(last);
    found.clear();
  }
  return found;
}

}  // namespace

// Windows compares names without regard to case: a listing cannot stand in
// for a lookup by name.
std::vector<MatchingFile> list_every_entry(const Directory&, std::size_t) { return {}; }

std::vector<MatchingFile> look_up_matching(const Directory& dir, const std::string& pattern,
                                           std::error_code& error) {
  error.clear();
  const std::optional<FileStatus> st = status_without_following_links(dir, pattern, error);
  if (not_found(error)) error.clear();
  if (!st || st->kind == FileKind::directory) return {};
  return {{pattern, st->kind == FileKind::regular}};
}

std::vector<MatchingFile> list_matching(const Directory& dir, const std::string& pattern,
                                        std::error_code& error) {
  return scan(dir, pattern, error);
}

}  // namespace platform
