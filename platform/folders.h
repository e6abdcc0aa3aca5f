// The folders inside a directory, for walking the tree below it.
#pragma once

#include <string>
#include <vector>

#include "platform/directory.h"

namespace platform {

// The names of the directories in `dir`, in byte order: judged without
// following a symbolic link (a link to a directory, or a junction, is none),
// without "." and "..", and without names holding "\", which a printed path
// could not tell from two folders. None when `dir` cannot be listed or the
// listing fails part way. Throws std::bad_alloc when memory runs out.
std::vector<std::string> folder_names(const Directory& dir);

// What separates two folders in a path the program prints for a folder it
// found itself: "/" ("\" on Windows).
char folder_separator();

}  // namespace platform
