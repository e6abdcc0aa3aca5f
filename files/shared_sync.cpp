#include "files/shared_sync.h"

#include <algorithm>

namespace files {

std::error_code SyncCalls::sync_alone(const SyncTarget& t) const {
  return t.file ? platform::sync(*t.file) : platform::sync(*t.folder);
}

std::error_code SyncCalls::sync_file_system(const SyncTarget& t) const {
  return t.file ? platform::sync_file_system(*t.file) : platform::sync_file_system(*t.folder);
}

// Where two or more targets share a file system, one syncfs makes them all
// durable at the cost of one journal commit, where an fsync each costs a
// commit each, waited for in turn (on ext4 here 2,000 small files: 0.03 s
// against 0.88 s; from 16 threads 0.17 s). It also writes what other programs
// left dirty there: that is written within half a minute anyway, so the run
// waits once for what was dirty when it began, and a writer that keeps the
// file system busy slows each batch by what it wrote meanwhile. A syncfs
// that fails tells nothing of which file failed: then each target is synced
// on its own (a file's fsync reports its own lost writes), so that one failed
// file fails alone and the others of its batch go on.
void sync_together(std::span<SyncTarget> targets, const SyncCalls& calls) {
  // The file systems already synced; a batch rarely spans more than a few.
  constexpr std::size_t remembered = 8;
  std::uint64_t done[remembered];
  std::size_t done_count = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::uint64_t device = targets[i].device;
    if (std::find(done, done + done_count, device) != done + done_count) continue;
    bool seen = false;  // its file system's group began at an earlier target
    std::size_t sharing = 0;
    if (done_count == remembered) {
      for (std::size_t j = 0; j < i && !seen; ++j) seen = targets[j].device == device;
      if (seen) continue;
    } else {
      done[done_count++] = device;
    }
    for (std::size_t j = i; j < targets.size() && sharing < 2; ++j)
      if (targets[j].device == device) ++sharing;
    const bool together = sharing > 1 && !calls.sync_file_system(targets[i]);
    for (std::size_t j = i; j < targets.size(); ++j)
      if (targets[j].device == device)
        targets[j].synced = together || !calls.sync_alone(targets[j]);
  }
}

}  // namespace files
