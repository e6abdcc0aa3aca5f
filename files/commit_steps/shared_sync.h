// Syncs shared by many files: what a batch of files needs on the disk before
// its next step, made durable together instead of one file after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/file_system.h"

namespace files {

// One open file or folder to make durable, on the file system `device`.
struct SyncTarget {
  const platform::Fd* file = nullptr;           // either this
  const platform::Directory* folder = nullptr;  // or this
  std::uint64_t device = 0;
  bool synced = false;  // set by sync_together
};

// The calls a shared sync is made of; a test answers them as a file system
// would.
class SyncCalls {
 public:
  virtual ~SyncCalls() = default;
  // The target alone (fsync): a cleared code or why not.
  virtual std::error_code sync_alone(const SyncTarget& t) const;
  // The whole file system that holds the target (syncfs): a cleared code or
  // why not.
  virtual std::error_code sync_file_system(const SyncTarget& t) const;
  // Whether that sync of the whole file system reaches its disk.
  virtual platform::SharedSync shared_sync_of(const SyncTarget& t) const;
  // Starts a file target's writeback, waiting for nothing (a folder: nothing).
  virtual void start_writeback(const SyncTarget& t) const;
};

// How the targets of one file system are made durable together: one sync of
// the whole file system, or each target's own sync, all of them issued at
// once (each file's writeback started first, then the syncs from several
// threads), so that they share the disk's time and none waits for another
// program's data.
enum class SyncWay { whole_file_system, each_its_own };

// The way for `targets` targets on one file system whose shared sync is
// `shared`; `slow_lately`: a recent sync of the whole file system waited for
// more than its targets (waited_for_others). Only a file system whose shared
// sync reaches the disk is synced whole, only for two targets or more, and
// not while it has lately been slow.
SyncWay choose_sync_way(platform::SharedSync shared, std::size_t targets, bool slow_lately);

// Whether a sync of the whole file system that took `seconds` for `targets`
// targets waited for other programs' data: it took longer than the targets'
// own syncs, issued together, would have. Never for fewer than 64 targets,
// whose time says more of the machine's load than of the file system (and a
// run's calls then stay the same from one run to the next).
bool waited_for_others(double seconds, std::size_t targets);

// What a run learnt of each file system's shared sync: whether it was slow
// lately, and how many phases go on without it before it is tried again.
// Touched only by the thread that commits, one commit at a time.
class SyncMemory {
 public:
  bool slow_lately(std::uint64_t device) const;
  // One phase on `device` is done: its whole sync took `seconds` for
  // `targets` targets, or (`seconds` < 0) it was synced each its own.
  void phase_done(std::uint64_t device, double seconds, std::size_t targets);

 private:
  struct Seen {
    std::uint64_t device = 0;
    int phases_without = 0;  // > 0: slow lately
  };
  static constexpr std::size_t remembered = 8;
  Seen seen_[remembered];
  std::size_t count_ = 0;
};

// Room for a commit's syncs, made with its batch: a commit allocates nothing.
struct SyncRoom {
  std::vector<SyncTarget> targets;  // two per file of the batch
  SyncMemory memory;
};

// Makes every target durable; `synced` then tells which are. Its writes must
// be complete before the call (they are: each is a finished system call).
// `memory` is asked and told how each file system's whole sync went.
// Allocates nothing but the threads that sync a file system's targets each on
// its own at once (`calls` is then asked from several threads), and does
// without them where they cannot be had.
void sync_together(std::span<SyncTarget> targets, SyncMemory& memory,
                   const SyncCalls& calls = SyncCalls());

}  // namespace files
