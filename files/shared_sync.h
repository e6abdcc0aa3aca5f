// Syncs shared by many files: what a batch of files needs on the disk before
// its next step, made durable together instead of one file after another.
#pragma once

#include <cstdint>
#include <span>

#include "platform/descriptor.h"
#include "platform/directory.h"

namespace files {

// One open file or folder to make durable, on the file system `device`.
struct SyncTarget {
  const platform::Fd* file = nullptr;           // either this
  const platform::Directory* folder = nullptr;  // or this
  std::uint64_t device = 0;
  bool synced = false;  // set by sync_together
};

// Makes every target durable; `synced` then tells which are. Its writes must
// be complete before the call (they are: each is a finished system call).
// Allocates nothing.
void sync_together(std::span<SyncTarget> targets);

}  // namespace files
