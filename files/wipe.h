// Wiping: an input's content overwritten in place with bytes of value 0, so
// that what it held is gone from the disk. The wipe comes after the input's
// last name is gone (removed, or replaced by its output), so that no name
// ever leads to a half-wiped file and no program can open it meanwhile.
#pragma once

#include <cstddef>

#include "files/locked_input.h"

namespace files {

// Zeros are written in pieces of this size (the last piece is what remains).
constexpr std::size_t wipe_piece = std::size_t{1} << 20;

enum class WipeCheck { may_wipe, cannot_write, read_only, changed, shared };
// What wiping the locked input would meet, asked before its name goes:
// cannot_write: it was not opened for writing; read_only: its owner's write
// bit is clear (refused also for root, and its name is kept); changed: it was
// written to since it was converted (bytes that would be lost unconverted);
// shared: it has more than one name (its content lives on under the other).
WipeCheck check_wipe(const LockedInput& input);

enum class Wiped { all, nothing, partly };
// Overwrites the input, whose last name must be gone by now, with zeros over
// its whole length through its own descriptor, and syncs it to the disk.
// all: every byte is zero and on the disk; nothing: it has a name after all
// (linked meanwhile), nothing written; partly: a write or the sync failed.
// Allocates nothing.
Wiped wipe_unnamed(const LockedInput& input);

}  // namespace files
