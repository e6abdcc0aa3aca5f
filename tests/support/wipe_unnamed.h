// An input wiped on its own, for tests of the wipe: a run writes the zeros of
// many inputs (files/commit_steps/wipe.h) and syncs them together.
#pragma once

#include "files/commit_steps/wipe.h"
#include "files/turn/locked_input.h"
#include "platform/descriptor.h"

namespace testing_support {

// write_zeros_unnamed, then the input's sync: `all` means every zero is on
// the disk.
inline files::Wiped wipe_unnamed(const files::LockedInput& input) {
  const files::Wiped w = files::write_zeros_unnamed(input);
  if (w != files::Wiped::all) return w;
  return !platform::sync(input.fd) ? files::Wiped::all : files::Wiped::partly;
}

}  // namespace testing_support
