// Wiping: an input's content overwritten in place with bytes of value 0, so
// that what it held is gone from the disk, once its last name is gone.
#pragma once

#include <cstddef>

#include "files/turn/locked_input.h"

namespace files {

// Zeros are written in pieces of this size (the last piece is what remains).
constexpr std::size_t wipe_piece = std::size_t{1} << 20;

// What wiping the locked input would meet, asked before its name goes.
enum class WipeCheck {
  may_wipe,
  cannot_write,  // not opened for writing
  read_only,     // its owner's write bit is clear (refused also for root)
  changed,       // written to since it was converted
  shared,        // more than one name: its content lives on under another
};
WipeCheck check_wipe(const LockedInput& input);

enum class Wiped {
  all,      // every byte zero and on the disk
  nothing,  // it has a name after all (linked meanwhile): nothing written
  partly,   // a write or the sync failed
};
// Overwrites the input, whose last name must be gone, with zeros over its
// whole length through its own descriptor. Allocates nothing. The caller
// syncs it, most often with many other wiped files: `all` means every zero
// written, not yet on the disk.
Wiped write_zeros_unnamed(const LockedInput& input);

}  // namespace files
