// Directory search on Windows: the system's own listing, which names every
// entry with its attributes. Hidden and system entries are left out, as the
// system's own tools do, in place of Linux's leading-dot rule.
#include "platform/search.h"

#include <errno.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/path.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

struct FindCloser {
  HANDLE h;
  ~FindCloser() { FindClose(h); }
};

bool qualifies(const WIN32_FIND_DATAW& e) {
  const DWORD a = e.dwFileAttributes;
  if (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
  // A link or junction to a directory is listed (and refused when opened);
  // a real directory never is.
  if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const std::wstring_view n(e.cFileName);
  return n != L"." && n != L"..";
}

std::vector<std::string> scan(const Directory& dir, std::string_view pattern) {
  std::vector<std::string> found;
  std::wstring all = win32::path_of_handle(win32::handle_of_directory(dir));
  if (all.empty()) return found;
  if (all.back() != L'\\') all += L'\\';
  all += L'*';
  WIN32_FIND_DATAW e;
  const HANDLE h =
      FindFirstFileExW(all.c_str(), FindExInfoBasic, &e, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return found;
  FindCloser closer{h};
  do {
    if (!qualifies(e)) continue;
    std::string name = win32::narrow(e.cFileName);
    if (match_mask(pattern, name)) found.push_back(std::move(name));
  } while (FindNextFileW(h, &e));
  // A listing cut short by an error would look complete: none rather than some.
  if (GetLastError() != ERROR_NO_MORE_FILES) found.clear();
  return found;
}

}  // namespace

std::vector<std::string> matching_names(const Directory& dir, const std::string& pattern) {
  if (pattern.empty()) return {};
  if (!has_wildcards(pattern)) {
    const std::optional<FileStatus> st = status_without_following_links(dir, pattern);
    if (!st || st->kind == FileKind::directory) return {};
    return {pattern};
  }
  std::vector<std::string> found = scan(dir, pattern);
  // Byte order, so that a run takes its files in the same order every time.
  std::sort(found.begin(), found.end());
  return found;
}

int findfirst(const char* mask, find_record* rec, int /*attrib*/) {
  const std::string_view m(mask);
  const std::size_t split = dir_part_length(m);
  const std::string pattern(m.substr(split));
  rec->name.clear();
  rec->pending.clear();
  const Directory dir = open_directory(m.substr(0, split));
  if (pattern.empty() || !dir) {
    errno = ENOENT;
    return -1;
  }
  rec->pending = matching_names(dir, pattern);
  std::reverse(rec->pending.begin(), rec->pending.end());
  return findnext(rec);
}

int findnext(find_record* rec) {
  if (rec->pending.empty()) {
    errno = ENOENT;
    return -1;
  }
  rec->name = std::move(rec->pending.back());
  rec->pending.pop_back();
  return 0;
}

}  // namespace platform
