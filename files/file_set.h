// The file list: every mask of the command line expanded into the paths of the
// files it matches, complete before the first file is converted.
#pragma once

#include <string>
#include <vector>

namespace files {

// The paths found so far, mask after mask, each the mask's directory part as
// typed followed by a name as the search found it. Never shrinks or reorders;
// a file that two masks match is listed twice. fnum is f_list.size().
extern std::vector<std::string> f_list;

// Appends to f_list every name that a search for `mask` with `attrib` finds
// (platform/search.h). Returns 1 when it found at least one, 0 when none (nothing
// added). When memory runs out it does not return (out_of_memory).
int glob(const char* mask, int attrib);

// Prints "Not enough memory for allocate file list.\n Try to decrease number of
// files, processing in one pass.\n" and exits with code 1.
[[noreturn]] void out_of_memory();

}  // namespace files
