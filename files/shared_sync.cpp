#include "files/shared_sync.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

namespace files {

std::error_code SyncCalls::sync_alone(const SyncTarget& t) const {
  return t.file ? platform::sync(*t.file) : platform::sync(*t.folder);
}

std::error_code SyncCalls::sync_file_system(const SyncTarget& t) const {
  return t.file ? platform::sync_file_system(*t.file) : platform::sync_file_system(*t.folder);
}

namespace {

// Syncs each target from `first` on that is on `device` on its own, from
// several threads at once: where the system cannot sync the file system as
// a whole (Windows has no syncfs), the flushes then wait for the disk
// together rather than one after another, and a file system that joins
// concurrent flushes into one journal commit (NTFS's log) writes it once for
// all of them. Without a thread, here, in turn. `calls` is asked from those
// threads at once.
void sync_each_at_once(std::span<SyncTarget> targets, std::size_t first, std::uint64_t device,
                       const SyncCalls& calls) {
  constexpr std::size_t most_threads = 8;
  const auto sync_every = [&](std::size_t from, std::size_t step) {
    for (std::size_t j = from; j < targets.size(); j += step)
      if (targets[j].device == device) targets[j].synced = !calls.sync_alone(targets[j]);
  };
  std::thread helpers[most_threads - 1];
  std::size_t started = 0;
  try {
    for (; started < most_threads - 1; ++started)
      helpers[started] = std::thread(sync_every, first + started + 1, most_threads);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  sync_every(first, most_threads);
  for (std::size_t t = 0; t < started; ++t) helpers[t].join();
  // The strides of the threads that could not start.
  for (std::size_t t = started; t < most_threads - 1; ++t) sync_every(first + t + 1, most_threads);
}

}  // namespace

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
    std::error_code whole;
    if (sharing > 1) whole = calls.sync_file_system(targets[i]);
    if (sharing > 1 && platform::not_supported(whole)) {
      sync_each_at_once(targets, i, device, calls);
      continue;
    }
    const bool together = sharing > 1 && !whole;
    for (std::size_t j = i; j < targets.size(); ++j)
      if (targets[j].device == device)
        targets[j].synced = together || !calls.sync_alone(targets[j]);
  }
}

}  // namespace files
