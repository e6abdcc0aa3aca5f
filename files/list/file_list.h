// The file list: every mask of the command line expanded into the files it
// matches, complete before the first file is converted. Each entry keeps the
// directory its mask was listed in (files/list/listed_directory.h), so that every
// later step acts on the directory that was listed, never on a path that may
// lead elsewhere by then.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/list/file_list_entries.h"
#include "files/report/console.h"

namespace files {

// Expands every mask in order: its directory part (up to its last "\" or "/")
// is opened and listed for names matching its last component
// (platform::matching_files), and each name found becomes an entry, mask after
// mask; a file that two masks match is listed twice. With Below::yes (/s), the
// folders below a mask's directory follow its own files (folder_walk.h), and
// "matches nothing" means in all of them; a mask that names a folder there
// ("dir/", "dir\", or "dir" and "." where that name is a folder, not a link
// to one) is taken as that folder's "*", its paths printed as for "dir/*"
// (with platform::folder_separator() where the mask ends without one).
// Reports on `console` each mask that matches nothing, and goes on. Returns
// the list, or nothing (after saying so) when memory for it ran out or the
// system lacked the descriptors or memory to list a mask's directory: a list
// without that directory's files is not the run that was asked for, so the
// run ends there.
enum class Below { no, yes };
std::optional<FileList> expand_masks(const std::vector<std::string>& masks, Console& console,
                                     Below below = Below::no);

}  // namespace files
