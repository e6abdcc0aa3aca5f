// Where the converted copy of a file goes: into the subdirectory "Cod" of the
// file's own directory, under the file's own name, or with /o beside the file;
// and the paths that texts show for it.
#pragma once

#include <string>
#include <string_view>

#include "files/list/output_folder.h"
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

// Where a file's output may be born: `ready` (in `dir`); `may_not_create`: a
// "Cod" the user may not create, reported where its output cannot be created;
// `failed`: no usable folder, for this file (the next file of its directory
// tries again).
enum class FolderState { ready, may_not_create, failed };
struct ChosenFolder {
  FolderState state;
  const platform::Directory* dir = nullptr;  // set when ready
};

// The folder for the output in "Cod" of a file of the directory whose
// checked handle is `handle` (with /o the directory itself takes it): its
// "Cod", held in `output` (opened without following a link, created when missing, trusted
// only when owned by the running user, by root or by the owner of the
// directory), looked at once for all files of the directory. A "Cod" it
// creates is left unsynced: its first outputs' commit syncs the directory
// with their folders, before any OK or input removal relies on it.
ChosenFolder choose_output_folder(OutputFolder& output, const platform::Directory& handle);

}  // namespace files
