// Who may reach a file: an output must let nobody reach it who could not
// reach its input. Besides the owner, group and permission bits of its status
// that is, on Linux, the file's access ACL and (carried along, not access)
// its user.* extended attributes; on Windows its security descriptor.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/file_status.h"

namespace platform {

// What the status of a file does not tell of who may reach it, as read from
// the open file. The bytes are the system's own encoding, for give_access.
struct FileAccess {
  // False when the file's ACL (or security descriptor) could not be read for
  // a reason other than a file system that keeps none: then nobody but its
  // owner is known to be allowed.
  bool known = false;
  std::string acl;  // the access ACL or security descriptor; empty: none
  std::vector<std::pair<std::string, std::string>> attributes;  // name, value
};

// Reads the access ACL and the user.* attributes of the open file (Windows:
// its security descriptor). Never throws: short of memory, `known` is false.
FileAccess access_of_open_file(const Fd& fd);

// The output as give_access finds it: its descriptor, its status when it was
// made (owner, group and bits, as the system gave them), and whether its
// folder may have given it an access list of its own
// (folder_gives_access_list).
struct NewFile {
  const Fd& fd;
  FileStatus made;
  bool may_have_inherited_acl = true;
};

// False when a file made in `folder` takes no access list from it (Linux:
// the folder has no default ACL, or its file system keeps none); true when
// it may, or when that cannot be told. Asked of the folder once per handle:
// a default ACL set on it later is met only once it is opened again.
// Windows: true (its give_access asks nothing of it).
bool folder_gives_access_list(const Directory& folder);

enum class AccessGiven {
  given,         // as the input's, or narrower where the system allows no more
  owner_failed,  // root could not give the input's owner and group
  mode_failed,   // the permission bits could not be set
};

// Gives the output `out` the access of the input whose status is `input` and
// whose ACL and attributes are `access`, and never more. Run by root, the
// output gets the input's owner and group; otherwise the input's group where
// the system lets the user give it, else no group permission bits. The ACL
// goes along and the output's permission bits become the input's; where the
// ACL is unknown or cannot be set, only the owner's bits are kept. An ACL the
// output inherited from its folder goes when the input has none. Attributes
// that cannot be set are left out. On Windows the read-only attribute
// follows the owner's write bit; the input's access list, and its owner and
// group where this process may give them, go to the output when
// `replaces_input`; in "Cod" the list goes only when the input's own entries
// (not just what it took from its folder) restrict it. A descriptor that
// cannot be read or set there leaves the output what its folder gives it.
// Where the output was made with what it must have (its owner, group and
// bits, and no access list to drop or set), nothing more is asked of the
// system.
[[nodiscard]] AccessGiven give_access(const NewFile& out, const FileStatus& input,
                                      const FileAccess& access, bool replaces_input);

}  // namespace platform
