// Files in a directory handle (platform/directory.h): opening an input,
// creating an output under a temporary name, renaming and removing. Names are
// bare (no "/"); nothing here follows a symbolic link in the last component.
#pragma once

#include <cstddef>
#include <string>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/file_status.h"
#include "platform/result.h"

namespace platform {

// Opens the file `name` in `dir` for reading, with `for_update` for reading
// and writing (to wipe it later through the same descriptor). Never through a
// symbolic link and never waiting for a FIFO's writer. The open file, or why
// not.
[[nodiscard]] Result<Fd> open_input(const Directory& dir, const std::string& name, bool for_update);

// The six characters of a temporary name for process `pid` and choice `c`:
// c, d1, ".", d2, d3, d4, where d1..d4 are the process id in base 32 (0-9,
// a-v), lowest digit first.
std::string temp_suffix(unsigned long pid, char c);

struct TemporaryFile {
  Fd fd;             // open for writing
  std::string name;  // its name in the directory; "" while it has none
  // The system removes it, name and all, when the process ends, until
  // keep_after_process is called (Windows: a delete disposition).
  bool goes_with_process = false;
  // How one born without a name gets its first (create_output_file): the
  // file carries it, so that naming it asks nothing of the directory's handle,
  // which may meanwhile learn more on the thread that creates files there.
  Directory::NamingRoute route = Directory::NamingRoute::unavailable;
  bool named() const { return !name.empty(); }
};

// Creates a new, empty file in `dir`, readable and writable by its owner only,
// named `base` + "_" + temp_suffix(this process, c), c tried as 0, then a to
// z; `base` is cut short at its end (not inside a UTF-8 character) so that
// the name fits the file system's limit (usually 255 bytes). Never opens an
// existing name or a link. The file, or why none could be created
// (name_taken when all 27 names exist).
[[nodiscard]] Result<TemporaryFile> create_temporary_file(const Directory& dir,
                                                          const std::string& base);

// Creates a new, empty output file in `dir`. Where the system can give an
// open file its first name later (Linux: O_TMPFILE, then linkat) the file is
// born without one, with the permission bits `permissions` (less the umask,
// or as the folder's default ACL has them): no other program can open it
// before it is named, and a run that is interrupted or crashes leaves
// nothing behind. Elsewhere it is a temporary file as create_temporary_file
// makes, readable and writable by its owner only (Windows: `permissions` is
// not looked at); on Windows one that goes with the process
// (`goes_with_process`: the system removes it when the process ends, however
// it ends, unless it was kept), which Windows lets no other program open
// meanwhile. Failure as for create_temporary_file.
[[nodiscard]] Result<TemporaryFile> create_output_file(const Directory& dir,
                                                       const std::string& base,
                                                       unsigned permissions);

// Makes the file `t`, which goes with the process, stay when the process ends
// (Windows: its delete disposition cleared), so that it can be named: to be
// called just before its final name. A cleared code (also for a file that
// never went with the process), or why not.
[[nodiscard]] std::error_code keep_after_process(TemporaryFile& t);

// Gives the complete file `t` in `dir` the name `to`: a named file is renamed,
// one without a name (still open) is linked there, its descriptor left open
// for the caller to close. Replacing::yes: whatever file `to` names is
// replaced in one step (as rename_replacing); Replacing::no: an existing `to`
// fails with name_taken (as rename_no_replace). How the name was given, or why not; `t.name`
// then holds the name the file is left with ("" for none).
enum class Replacing { no, yes };
// linked: the open file itself was linked under `to`, which led to that very
// file as the call returned; renamed: a name was moved to `to`, which holds
// whatever that name held by then.
enum class Naming { linked, renamed };
Result<Naming> give_final_name(const Directory& dir, TemporaryFile& t, const std::string& to,
                               Replacing replacing);

// The longest name the file system of `dir` takes, in bytes.
std::size_t name_limit(const Directory& dir);

// Renames `from` to `to` within `dir`, replacing whatever file `to` names
// (atomically: `to` names the old file or the new one, never neither).
// A cleared code, or why not.
[[nodiscard]] std::error_code rename_replacing(const Directory& dir, const std::string& from,
                                               const std::string& to);

// Renames `from` to `to` within `dir`, never replacing an existing `to`. Where the file system
// cannot rename without replacing, the file is linked under the new name and its old name removed.
// A cleared code, or why not (name_taken when `to` exists).
[[nodiscard]] std::error_code rename_no_replace(const Directory& dir, const std::string& from,
                                                const std::string& to);

enum class Removal { removed, read_only, not_that_file, failed };
// Removes the regular file `name` from `dir` when it is still the file
// `expected` (device and inode) and not read-only (owner's write bit clear;
// refused for root as well). failed when the name cannot be read
// or removed (not_that_file also covers a name that is no regular file).
[[nodiscard]] Removal remove_unless_read_only(const Directory& dir, const std::string& name,
                                              const FileId& expected);

// Moves the regular file `name` in `dir` out of the way, under a temporary
// name there (as create_temporary_file names them from `name`), when it is
// still the file `expected` and not read-only (answers as for
// remove_unless_read_only; removed: moved, `aside` holding the new name).
// What is checked is what moved: the name is moved first and checked there
// (on Windows, checked and moved through one handle); a file that took the
// name at the last moment is moved back.
[[nodiscard]] Removal move_aside(const Directory& dir, const std::string& name,
                                 const FileId& expected, std::string& aside);

// Gives the complete file `t`, born without a name, a temporary name in `dir`
// (as create_temporary_file names them from `base`), for a rename that must
// replace another file in one step; `t.name` then holds it. A named `t` keeps
// its name. A cleared code, or why not (name_taken when all 27 names are
// taken; invalid_argument on Windows, where every output is born named).
[[nodiscard]] std::error_code link_under_temporary_name(const Directory& dir, TemporaryFile& t,
                                                        const std::string& base);

// Exchanges the files that `a` and `b` name in `dir` in one step: each name
// leads to one of the two files at every instant. A cleared code, or why not
// (invalid_argument where the file system cannot exchange names, not_supported
// on Windows, which never can).
[[nodiscard]] std::error_code exchange_names(const Directory& dir, const std::string& a,
                                             const std::string& b);

enum class Replacement { replaced, not_that_file, failed, left_free };
// Puts the file named `from` in place of `to` in `dir`, when `to` is still
// the regular file `expected`, by exchanging the two names: replaced leaves
// the file replaced under `from`. The file exchanged away is checked there;
// when it is another file, or when `to` did not lead to `expected`, the names
// are as before (not_that_file). failed when the exchange cannot
// be made. Where the file system has no exchange, `to` is checked and
// replaced in one rename instead; on Windows it is checked and deleted
// through one handle, and `from` then takes the freed name (left_free: `to`
// is gone, but `from` could not take its name and stays under its own). The
// replaced file then keeps no name.
[[nodiscard]] Replacement replace_expected(const Directory& dir, const std::string& from,
                                           const std::string& to, const FileId& expected);

// Removes the name `name` from `dir`, whatever file it names (not a
// directory): for this run's own temporary files. A cleared code, or why not.
[[nodiscard]] std::error_code remove_entry(const Directory& dir, const std::string& name);

}  // namespace platform
