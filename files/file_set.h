// The file list: every mask of the command line expanded into the paths of the
// files it matches, complete before the first file is converted.
#pragma once

#include <string>
#include <vector>

namespace files {

// Appends to `list` every name that a search for `mask` with `attrib` finds
// (platform/search.h), each as the mask's directory part as typed followed by
// the name as the search found it; a file that two masks match is listed
// twice. Returns 1 when it found at least one, 0 when none (nothing added),
// -1 when memory for the list ran out (what was found may be partly added).
// Prints nothing.
int glob(const char* mask, int attrib, std::vector<std::string>& list);

}  // namespace files
