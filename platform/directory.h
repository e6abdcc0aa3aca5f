// Directory handles: a directory opened once and then worked on through its
// descriptor, so that a name swapped for a link meanwhile leads nowhere. Every
// later call on an entry takes the handle and a bare name (no "/" in it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/descriptor.h"
#include "platform/errors.h"
#include "platform/file_status.h"
#include "platform/result.h"

namespace platform {

class Directory {
 public:
  Directory() = default;  // no directory: closed, or in place of one that failed to open
  explicit operator bool() const { return static_cast<bool>(fd_); }

  // The identity and owner it had when it was opened (Windows has no numeric
  // owners and says 0: ask owned_by_trusted_user instead).
  const FileId& id() const { return id_; }
  std::uint32_t owner() const { return owner_; }
  // For the platform layer's own calls.
  int descriptor() const { return fd_.get(); }

  // What a handle learns of its directory, asked once and kept for the
  // handle's life, so that each question costs one call per directory. Learnt
  // through const handles by the calls that ask, on the thread that creates
  // files and reads access lists there (the run's): never read by another
  // thread, which gets what it needs with the file it works on (a
  // TemporaryFile carries its naming route).
  //
  // How a file created here without a name gets one (see
  // create_output_file): learnt from the first such file.
  enum class NamingRoute : unsigned char { untried, by_descriptor, by_process_path, unavailable };
  NamingRoute naming_route() const { return naming_route_; }
  void learn_naming_route(NamingRoute route) const { naming_route_ = route; }

  // Whether a file made here may take an access list from the folder (see
  // folder_gives_access_list).
  enum class Inherited : unsigned char { untried, nothing, access_list };
  Inherited inherited() const { return inherited_; }
  void learn_inherited(Inherited i) const { inherited_ = i; }

  // Whether names may go here (see names_can_go).
  enum class NamesGo : unsigned char { untried, yes, no };
  NamesGo names_go() const { return names_go_; }
  void learn_names_go(NamesGo n) const { names_go_ = n; }

 private:
  // platform/common/system_calls.h
  friend Directory adopt_directory(Fd fd, const FileStatus& st);
  Fd fd_;
  // Only what is asked of it: a walk holds one handle per folder of its depth.
  FileId id_;
  std::uint32_t owner_ = 0;
  mutable NamingRoute naming_route_ = NamingRoute::untried;
  mutable Inherited inherited_ = Inherited::untried;
  mutable NamesGo names_go_ = NamesGo::untried;
};

// Opens the directory `path`, a mask's directory part as typed ("\" or "/";
// "" is the current directory), following links as any path the user types
// does. A directory that may be searched but not read is opened as well (its
// entries can still be looked up by name, not listed). The open handle, or
// why it cannot be opened (also when `path` is no directory).
[[nodiscard]] Result<Directory> open_directory(std::string_view path);

// Opens `name` in `parent` as a directory, never through a symbolic link:
// the open handle, or why not (a link there fails, as does anything but a
// directory).
[[nodiscard]] Result<Directory> open_child_directory(const Directory& parent,
                                                     const std::string& name);

// True when `path` (as for open_directory) still leads to `dir`: the same
// device and inode. False when it leads elsewhere or nowhere.
bool still_leads_to(std::string_view path, const Directory& dir);

// Status of what `name` is in the directory `path` leads to (as for
// open_directory, following links, "" the current directory): `name`
// itself is never followed. What a path the report shows leads to now, or
// why it cannot be read (no such name, or no such directory any more). Where
// the system cannot look a path up so (Windows here), function_not_supported.
[[nodiscard]] Result<FileStatus> status_through_path(std::string_view path,
                                                     const std::string& name);

// Status of `name` in `dir` itself: a symbolic link is reported as a link
// (FileKind::other), never as what it points to. Or why it cannot be read
// (no such name, no search permission on `dir`).
[[nodiscard]] Result<FileStatus> status_without_following_links(const Directory& dir,
                                                                const std::string& name);

enum class MadeDirectory { created, already_a_directory };
// Creates directory `name` in `parent` (permissions 0777 less the umask).
// already_a_directory: a real directory of that name exists (a link to one
// does not count); anything else is why not (name_taken when something other
// than a directory has the name).
[[nodiscard]] Result<MadeDirectory> make_directory(const Directory& parent,
                                                   const std::string& name);

// False when no one may remove or rename a name in `dir` (an append-only or
// immutable folder): a name made there stays. True where the file system
// keeps no such attribute, or when it cannot be told; Windows has none.
// Asked of the folder once per handle.
bool names_can_go(const Directory& dir);

// fsync of the directory: its entries (names created, renamed, removed) are on
// the disk. A cleared code, or why not (also for a directory that may only be
// searched).
[[nodiscard]] std::error_code sync(const Directory& dir);
// syncfs on the file system that holds `dir` (as for the descriptor's
// sync_file_system in platform/descriptor.h): a cleared code, or why not
// (always not_supported on Windows).
[[nodiscard]] std::error_code sync_file_system(const Directory& dir);

// True when `folder`, opened in `holder`, belongs to the user this process
// acts as, to the system (root; on Windows the system account or the
// Administrators group) or to the owner of `holder`, who could replace
// `folder` anyway: then no one else can empty or swap it. On Windows a file
// system that keeps no owners trusts every folder.
bool owned_by_trusted_user(const Directory& folder, const Directory& holder);

// True when this process may give a file any owner: root; on Windows a
// process whose token holds the restore privilege, enabled.
bool may_give_files_away();

}  // namespace platform
