// The file loop: expands every mask into the file list first, then converts
// each listed regular file in turn.
#pragma once

namespace cli {

// Runs the whole file loop for the accepted command line. Returns when every
// listed path was visited; a listed path whose status cannot be read prints
// "Can't read attributes of file '%s'" and exits with code 1.
void convert_files();

}  // namespace cli
