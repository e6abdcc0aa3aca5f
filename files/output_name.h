// Where the converted copy of a file goes: into the subdirectory "Cod" of the
// file's own directory, or with /o under a temporary name beside the file.
#pragma once

#include <string>

#include "files/console.h"
#include "files/job_options.h"

namespace files {

// Sets `out` to the output path for input `in` and returns 0, or returns -1.
// Without /o (options.replace_inputs): directory part of `in` (up to its last
// "\" or "/"), "Cod", "/", the name: "d\R1.TXT" -> "d\Cod/R1.TXT", "R1.TXT" ->
// "Cod/R1.TXT". The "Cod" directory is created when missing; when that fails
// (other than "Permission denied", which is also how an existing directory
// answers) it prints " - ERROR (can't open or create dir '%s'\n" with the
// directory and returns -1.
// With /o: `in` + "_" + six characters (platform::mktemp) naming no existing
// file, and no directory is made; when no such name is left it prints
// " - ERROR (no free temporary name for '%s')\n" with `in` and returns -1.
int make_out_file_name(const std::string& in, std::string& out, const JobOptions& options,
                       Console& console);

}  // namespace files
