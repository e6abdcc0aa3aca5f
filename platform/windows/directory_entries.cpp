// Files in a directory handle on Windows, each name opened through the handle
// (win32::open_in), never through a path, and never following a reparse point.
#include "platform/directory_entries.h"

#include <fcntl.h>

#include <optional>

#include "platform/common/removal_check.h"
#include "platform/common/temporary_name.h"
#include "platform/windows/call_record.h"
#include "platform/windows/win32.h"

namespace platform {

Result<Fd> open_input(const Directory& dir, const std::string& name, bool for_update) {
  const ACCESS_MASK access = GENERIC_READ | (for_update ? GENERIC_WRITE : 0);
  Fd fd = win32::adopt_unless_reparse_point(
      win32::open_in(dir, name, access, FILE_OPEN, FILE_NON_DIRECTORY_FILE),
      for_update ? _O_RDWR : _O_RDONLY);
  if (fd && for_update) fd = win32::refuse_read_only(std::move(fd));
  if (!fd) return win32::last_win32_error();
  return fd;
}

unsigned long process_id() {
  static const unsigned long pid = GetCurrentProcessId();
  return pid;
}

// Windows counts a name's length in UTF-16 units (255 at most on its file
// systems); a name of 255 UTF-8 bytes never has more.
std::size_t name_limit(const Directory&) { return 255; }

namespace {

Result<TemporaryFile> create_named(const Directory& dir, const std::string& base,
                                   ACCESS_MASK access) {
  TemporaryFile t;
  if (const std::error_code error =
          take_temporary_name(dir, base, t.name, [&](const std::string& name) {
            // FILE_CREATE fails on any existing name, a link included.
            t.fd = win32::adopt_handle(
                win32::open_in(dir, name, access, FILE_CREATE, FILE_NON_DIRECTORY_FILE), _O_RDWR);
            return t.fd ? std::error_code() : win32::last_win32_error();
          }))
    return error;
  return t;
}

// Sets or clears the delete disposition of the open file `h`: set, the
// system removes the file when its last handle closes, and no one can open
// it meanwhile.
bool set_delete_on_close(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

Result<TemporaryFile> create_temporary_file(const Directory& dir, const std::string& base) {
  return create_named(dir, base, GENERIC_READ | GENERIC_WRITE);
}

namespace {

// Closes `h` without losing why the call before failed.
void close_keeping_error(HANDLE h) {
  const DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
}

// Renames the entry itself (a link stays a link) within `dir`.
int rename_in(const Directory& dir, const std::string& from, const std::string& to, bool replace) {
  const HANDLE h = win32::open_in(dir, from, DELETE, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int rc = win32::rename_open_file(h, win32::handle_of_directory(dir), to, replace);
  close_keeping_error(h);
  return rc;
}

}  // namespace

std::error_code rename_replacing(const Directory& dir, const std::string& from,
                                 const std::string& to) {
  return rename_in(dir, from, to, true) == 0 ? std::error_code() : win32::last_win32_error();
}

std::error_code rename_no_replace(const Directory& dir, const std::string& from,
                                  const std::string& to) {
  return rename_in(dir, from, to, false) == 0 ? std::error_code() : win32::last_win32_error();
}

// Windows has no file without a name: outputs are born under a temporary one,
// marked for deletion at once, so that the system removes them if the
// process dies before they are complete and kept, however it ends; one that
// cannot be marked is an ordinary temporary file.
Result<TemporaryFile> create_output_file(const Directory& dir, const std::string& base, unsigned) {
  Result<TemporaryFile> t = create_named(dir, base, GENERIC_READ | GENERIC_WRITE | DELETE);
  if (t) t->goes_with_process = set_delete_on_close(win32::handle_of(t->fd), true);
  return t;
}

std::error_code keep_after_process(TemporaryFile& t) {
  if (!t.goes_with_process) return {};
  if (!set_delete_on_close(win32::handle_of(t.fd), false)) return win32::last_win32_error();
  t.goes_with_process = false;
  return {};
}

Result<Naming> give_final_name(const Directory& dir, TemporaryFile& t, const std::string& to,
                               Replacing replacing) {
  if (rename_in(dir, t.name, to, replacing == Replacing::yes) != 0)
    return win32::last_win32_error();
  return Naming::renamed;
}

Removal remove_unless_read_only(const Directory& dir, const std::string& name,
                                const FileId& expected) {
  const HANDLE h = win32::open_in(dir, name, DELETE, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (h == INVALID_HANDLE_VALUE) return Removal::failed;
  // Checked and deleted through one handle: the very file that was checked.
  const std::optional<FileStatus> st = win32::status_of_handle(h);
  const std::optional<Removal> refused = st ? removal_refused(*st, expected) : std::nullopt;
  Removal r = Removal::failed;
  if (refused)
    r = *refused;
  else if (st && win32::delete_open_file(h, win32::handle_of_directory(dir), name, false))
    r = Removal::removed;
  close_keeping_error(h);
  return r;
}

// Outputs on Windows are named from their birth.
std::error_code link_under_temporary_name(const Directory&, TemporaryFile& t, const std::string&) {
  if (t.named()) return {};
  return std::make_error_code(std::errc::invalid_argument);
}

Removal move_aside(const Directory& dir, const std::string& name, const FileId& expected,
                   std::string& aside) {
  const HANDLE h = win32::open_in(dir, name, DELETE, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (h == INVALID_HANDLE_VALUE) return Removal::failed;
  // Checked and moved through one handle: the very file that was checked.
  const std::optional<FileStatus> st = win32::status_of_handle(h);
  const std::optional<Removal> refused = st ? removal_refused(*st, expected) : std::nullopt;
  Removal r = Removal::failed;
  if (refused) {
    r = *refused;
  } else if (st && !take_temporary_name(dir, name, aside, [&](const std::string& to) {
               return win32::rename_open_file(h, win32::handle_of_directory(dir), to, false) == 0
                          ? std::error_code()
                          : win32::last_win32_error();
             })) {
    r = Removal::removed;
  }
  close_keeping_error(h);
  return r;
}

// Windows has no exchange of two names, and nothing here needs one:
// replace_expected leaves the replaced file without a name.
std::error_code exchange_names(const Directory&, const std::string&, const std::string&) {
  return std::make_error_code(std::errc::not_supported);
}

namespace {

// True when the file open as `h`, which had `links` names, has lost one:
// the name a replacing rename took was its own.
bool lost_a_name(HANDLE h, DWORD links) {
  FILE_STANDARD_INFO now;
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &now, sizeof now)) return false;
  return now.DeletePending || now.NumberOfLinks < links;
}

}  // namespace

// Windows cannot exchange two names. The input is checked through a handle
// of its own, which it keeps while `from` takes its name in one rename that
// replaces it open (POSIX semantics, NTFS on Windows 10 and later): the
// input's name never leads nowhere. The handle then shows that the file that
// lost the name was the input; if another file had taken the name meanwhile,
// the input keeps its bytes (failed). Where the file system cannot replace
// an open file (FAT, exFAT, older systems), the input is deleted through that
// handle and the output takes the freed name at once (under some systems,
// Wine among them, a file renamed while another handle holds it open is not
// reliably deleted later); a failure in between leaves the complete output
// under its temporary name (left_free).
Replacement replace_expected(const Directory& dir, const std::string& from, const std::string& to,
                             const FileId& expected) {
  const HANDLE input = win32::open_in(dir, to, DELETE, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (input == INVALID_HANDLE_VALUE) return Replacement::failed;
  const std::optional<FileStatus> st = win32::status_of_handle(input);
  const std::optional<Removal> refused = st ? removal_refused(*st, expected) : std::nullopt;
  if (!st || refused) {
    close_keeping_error(input);
    return refused == Removal::not_that_file ? Replacement::not_that_file : Replacement::failed;
  }
  const HANDLE output = win32::open_in(dir, from, DELETE, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
  if (output == INVALID_HANDLE_VALUE) {
    close_keeping_error(input);
    return Replacement::failed;
  }
  const HANDLE folder = win32::handle_of_directory(dir);
  Replacement r = Replacement::failed;
  win32::record_call(win32::Call::losing_name, input);
  if (win32::replace_with_open_file(output, folder, to) == 0) {
    r = lost_a_name(input, static_cast<DWORD>(st->links)) ? Replacement::replaced
                                                          : Replacement::failed;
  } else if (win32::delete_open_file(input, folder, to, false)) {
    r = win32::rename_open_file(output, folder, to, false) == 0 ? Replacement::replaced
                                                                : Replacement::left_free;
  }
  close_keeping_error(output);
  close_keeping_error(input);
  return r;
}

std::error_code remove_entry(const Directory& dir, const std::string& name) {
  const HANDLE h = win32::open_in(dir, name, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (h == INVALID_HANDLE_VALUE) return win32::last_win32_error();
  const bool ok = win32::delete_open_file(h, win32::handle_of_directory(dir), name, true);
  const std::error_code error = ok ? std::error_code() : win32::last_win32_error();
  close_keeping_error(h);
  return error;
}

}  // namespace platform
