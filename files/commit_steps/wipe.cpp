#include "files/commit_steps/wipe.h"

#include <algorithm>
#include <cstdint>

namespace files {

namespace {

// Never written. Zero-initialised, it lies in .bss and costs the program file
// nothing (a const array would take its megabyte there), and it is there
// before any file's steps begin: the wipe needs no memory of its own.
alignas(4096) char zeros[wipe_piece];

// At offsets, not at the position the conversion's reads left: no seek.
bool write_zeros(const platform::Fd& fd, std::uint64_t length) {
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - at, wipe_piece));
    if (platform::write_all_at(fd, zeros, piece, at)) return false;
    at += piece;
  }
  return true;
}

}  // namespace

WipeCheck check_wipe(const LockedInput& input) {
  if (input.before.read_only()) return WipeCheck::read_only;
  if (!input.writable) return WipeCheck::cannot_write;
  if (!unchanged(input, input.before.size)) return WipeCheck::changed;
  if (input.before.links != 1) return WipeCheck::shared;
  return WipeCheck::may_wipe;
}

Wiped write_zeros_unnamed(const LockedInput& input) {
  // A link made after the check would keep these bytes as another file's.
  if (!platform::has_no_name(input.fd)) return Wiped::nothing;
  return write_zeros(input.fd, input.before.size) ? Wiped::all : Wiped::partly;
}

}  // namespace files
