// Wiping: an input's content overwritten in place with bytes of value 0, so
// that what it held is gone from the disk before the file is deleted.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/console.h"
#include "files/locked_input.h"

namespace files {

// Zeros are written in pieces of this size (the last piece is what remains).
constexpr std::size_t wipe_piece = std::size_t{1} << 20;

enum class Wiped { all, nothing, partly, input_changed };

// Prints "  CLEAN  : '%s'" with `path`, then overwrites the locked input with
// zeros over its whole length, in place and through its own descriptor, and
// syncs it to the disk. Completes the line with:
//  " - OK\n" (all) when every byte is zero and on the disk;
//  " - ERROR (can't open file)\n" (nothing written) when the input was not
//    opened for writing or is read-only (owner's write bit clear, also for
//    root);
//  " - ERROR\n" when the input changed since it was converted (input_changed,
//    nothing written) or has more than one name (nothing written: its content
//    lives on under the other name), or when a write or the sync fails
//    (partly).
Wiped wipe_file(const LockedInput& input, std::string_view path, Console& console);

}  // namespace files
