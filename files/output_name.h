// Where the converted copy of a file goes: into the subdirectory "Cod" of the
// file's own directory, under the file's own name, or with /o beside the file,
// taking the file's name in one exchange once it is complete. Either way the
// output is born in the folder where it goes, without a name where the system
// allows (else under a temporary one), and gets its final name only when it
// is complete.
#pragma once

#include <string>
#include <string_view>

#include "files/console.h"
#include "files/file_list.h"
#include "files/job_options.h"
#include "platform/directory.h"

namespace files {

// The output folder's path as printed: the directory part of `input_path`
// (up to its last "\" or "/") and "Cod". "d\R1.TXT" -> "d\Cod", "R1.TXT" -> "Cod".
std::string output_folder_path(std::string_view input_path);

// The output's path in "Cod" as printed: "d\R1.TXT" -> "d\Cod/R1.TXT".
std::string output_path_in_folder(std::string_view input_path);

// The path as printed of `name` in the directory of `input_path`:
// ("d\R1.TXT", "R1.TXT_0x.yzw") -> "d\R1.TXT_0x.yzw".
std::string path_beside(std::string_view input_path, std::string_view name);

// The folder where the output of a file of `dir` (whose checked handle is
// `handle`) is born and named: with /o the file's own directory; otherwise its
// "Cod", opened without following a link and created when missing, and used
// only when it is a directory owned by the running user, by root or by the
// owner of `dir`. "Cod" is opened and checked once for all files of `dir`;
// with /m or /o, one that this run created is made durable (`dir` synced)
// before it is used. On failure prints " - ERROR (can't open or create dir
// '%s'\n" with the output folder's path (as for `input_path`) and returns
// nullptr; the next file of `dir` tries again. A "Cod" that may not be created
// (permission denied) is not reported here: the handle returned is then empty,
// and the output cannot be created in it.
const platform::Directory* choose_output_path(ListedDirectory& dir,
                                              const platform::Directory& handle,
                                              std::string_view input_path,
                                              const JobOptions& options, Console& console);

}  // namespace files
