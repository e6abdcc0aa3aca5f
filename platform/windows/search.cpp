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

}  // namespace

// Windows compares names without regard to case: a listing cannot stand in
// for a lookup by name.
MatchingFiles list_every_entry(const Directory&, std::size_t) { return {}; }

// Lists the directory through its handle, never through its path.
Result<MatchingFiles> list_matching(const Directory& dir, const std::string& pattern) {
  MatchingFiles found;
  const std::error_code error =
      win32::read_entries(dir, [&](const FILE_ID_BOTH_DIR_INFO& e, std::wstring_view name) {
        if (!qualifies(e, name)) return;
        std::string n = win32::narrow(name);
        // What is neither a directory nor a link, device or other special entry
        // is a plain file, which the job may open straight away.
        const bool regular =
            !(e.FileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
        if (match_mask(pattern, n)) found.add(n, regular);
      });
  // A listing cut short by an error would look complete: none rather than some.
  if (error) return error;
  return found;
}

}  // namespace platform
