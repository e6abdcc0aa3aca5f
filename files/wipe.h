// Wiping: a file's content overwritten in place with bytes of value 0, so that
// what it held is gone from the disk before the file is deleted.
#pragma once

#include <cstddef>

#include "files/console.h"
#include "platform/file_status.h"

namespace files {

// Zeros are written in pieces of this size (the last piece is what remains).
constexpr std::size_t wipe_piece = std::size_t{1} << 20;

// Prints "  CLEAN  : '%s'" with `path`, then overwrites the file in place with
// zeros over its whole length, syncs it to the disk and closes it. Completes
// the line with:
//  " - OK\n" (returns 0) when every byte is zero and on the disk;
//  " - ERROR (can't open file)\n" (returns -1, nothing written) when the file
//    cannot be opened for writing (gone, read-only, a link), or is no longer
//    the file `converted` (the input that was converted: device and inode) or
//    no longer a regular file;
//  " - ERROR\n" (returns -1) when the file has more than one name (its content
//    lives on under the other, so nothing is written), or a write, the sync or
//    the close fails.
int clean_file(const char* path, const platform::file_status& converted, Console& console);

}  // namespace files
