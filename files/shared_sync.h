// Syncs shared by many files: what a batch of files needs on the disk before
// its next step, made durable together instead of one file after another.
#pragma once

#include <cstdint>
#include <span>
#include <system_error>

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

// The two calls a shared sync is made of, each a cleared code or why not; a
// test answers them as a file system would.
class SyncCalls {
 public:
  virtual ~SyncCalls() = default;
  // The target alone (fsync).
  virtual std::error_code sync_alone(const SyncTarget& t) const;
  // The whole file system that holds the target (syncfs).
  virtual std::error_code sync_file_system(const SyncTarget& t) const;
};

// Makes every target durable; `synced` then tells which are. Its writes must
// be complete before the call (they are: each is a finished system call).
// Allocates nothing but, where the system cannot sync a file system as a
// whole, the threads that sync its targets each on its own at once (`calls`
// is then asked from several threads), and does without them where they
// cannot be had.
void sync_together(std::span<SyncTarget> targets, const SyncCalls& calls = SyncCalls());

}  // namespace files
