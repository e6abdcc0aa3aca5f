#include "files/commit_steps/shared_sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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

platform::SharedSync SyncCalls::shared_sync_of(const SyncTarget& t) const {
  return t.file ? platform::shared_sync_of(*t.file) : platform::shared_sync_of(*t.folder);
}

void SyncCalls::start_writeback(const SyncTarget& t) const {
  if (t.file) platform::start_writeback(*t.file);
}

namespace {

// What a sync of each target on its own, all issued together, costs: on
// ext4 here (a loop image) 2,048 small files take 0.10 to 0.33 s (each such
// fsync ends in a flush of the disk's cache, which a syncfs pays once for
// all), where one syncfs of them takes 0.05 s while nothing else is dirty. A
// syncfs slower than twice that waited for other programs' data.
constexpr double each_own_per_target = 160e-6;  // seconds
constexpr double each_own_at_least = 0.05;
// After a slow one, the phases that go without a whole sync before it is
// tried again: a writer that has stopped is noticed soon.
constexpr int phases_after_slow = 8;
constexpr std::size_t fewest_to_judge = 64;

// Threads that sync targets at once: enough to keep the file system's
// journal commits (NTFS's log, ext4's journal) shared among many waiting
// syncs; a thread for fewer targets than this costs more than it saves.
constexpr std::size_t most_threads = 16;
constexpr std::size_t targets_per_thread = 32;

// Syncs each target from `first` on that is on `device` on its own, all at
// once: each file's writeback started first (alone, a sync has nothing to
// overlap with), then the syncs from several threads, so that they wait for
// the disk together rather than one after another, and a file system that
// joins concurrent flushes into one journal commit writes it once for all of
// them. Without a thread, here, in turn. `calls` is asked from those threads
// at once.
void sync_each_at_once(std::span<SyncTarget> targets, std::size_t first, std::uint64_t device,
                       std::size_t count, const SyncCalls& calls) {
  if (count > 1)
    for (std::size_t j = first; j < targets.size(); ++j)
      if (targets[j].device == device) calls.start_writeback(targets[j]);
  std::atomic<std::size_t> next{first};
  const auto sync_every = [&] {
    for (std::size_t j = next++; j < targets.size(); j = next++)
      if (targets[j].device == device) targets[j].synced = !calls.sync_alone(targets[j]);
  };
  const std::size_t wanted =
      std::min(most_threads - 1, std::max<std::size_t>(count / targets_per_thread, 1));
  std::thread helpers[most_threads - 1];
  std::size_t started = 0;
  try {
    for (; count > 1 && started < wanted; ++started) helpers[started] = std::thread(sync_every);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  sync_every();
  for (std::size_t t = 0; t < started; ++t) helpers[t].join();
}

}  // namespace

SyncWay choose_sync_way(platform::SharedSync shared, std::size_t targets, bool slow_lately) {
  if (shared != platform::SharedSync::reaches_disk || targets < 2 || slow_lately)
    return SyncWay::each_its_own;
  return SyncWay::whole_file_system;
}

bool waited_for_others(double seconds, std::size_t targets) {
  // A phase of a few targets is quick either way, and its time tells more of
  // the machine's load than of the file system: it never turns the way.
  if (targets < fewest_to_judge) return false;
  return seconds > 2 * (each_own_at_least + each_own_per_target * static_cast<double>(targets));
}

bool SyncMemory::slow_lately(std::uint64_t device) const {
  for (std::size_t i = 0; i < count_; ++i)
    if (seen_[i].device == device) return seen_[i].phases_without > 0;
  return false;
}

void SyncMemory::phase_done(std::uint64_t device, double seconds, std::size_t targets) {
  Seen* s = nullptr;
  for (std::size_t i = 0; i < count_ && !s; ++i)
    if (seen_[i].device == device) s = &seen_[i];
  if (!s) {
    // A run that spans more file systems than remembered forgets the first.
    s = &seen_[count_ < remembered ? count_++ : 0];
    *s = Seen{device, 0};
  }
  if (seconds >= 0)
    s->phases_without = waited_for_others(seconds, targets) ? phases_after_slow : 0;
  else if (s->phases_without > 0)
    --s->phases_without;
}

// Where two or more targets share a file system, one syncfs makes them all
// durable at the cost of one journal commit, where an fsync each, waited for
// in turn, costs a commit each (on ext4 here 2,000 small files: 0.03 s
// against 0.88 s). But a syncfs also writes what other programs left dirty
// there: while another program writes gigabytes, each batch would wait for
// them. The system cannot say how much of its dirty data one file system
// holds, so each syncfs is timed: one that waited for more than its targets
// sends the next phases on that file system to the other way, each target's
// own sync, all issued at once, which writes only the batch's own bytes;
// after a few phases a syncfs is tried again. Where a syncfs does not reach
// the disk (FUSE but virtiofs) or the system has none (Windows), each target
// is synced on its own at once, always. A syncfs that fails tells nothing of
// which file failed: then each target is synced on its own in turn (a file's
// fsync reports its own lost writes), so that one failed file fails alone and
// the others of its batch go on.
void sync_together(std::span<SyncTarget> targets, SyncMemory& memory, const SyncCalls& calls) {
  // The file systems already synced; a batch rarely spans more than a few.
  constexpr std::size_t remembered = 8;
  std::uint64_t done[remembered];
  std::size_t done_count = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::uint64_t device = targets[i].device;
    if (std::find(done, done + done_count, device) != done + done_count) continue;
    if (done_count == remembered) {
      bool seen = false;  // its file system's group began at an earlier target
      for (std::size_t j = 0; j < i && !seen; ++j) seen = targets[j].device == device;
      if (seen) continue;
    } else {
      done[done_count++] = device;
    }
    std::size_t count = 0;
    for (std::size_t j = i; j < targets.size(); ++j) count += targets[j].device == device;
    const platform::SharedSync shared =
        count > 1 ? calls.shared_sync_of(targets[i]) : platform::SharedSync::stops_in_the_kernel;
    if (choose_sync_way(shared, count, memory.slow_lately(device)) == SyncWay::each_its_own) {
      memory.phase_done(device, -1, count);
      sync_each_at_once(targets, i, device, count, calls);
      continue;
    }
    const auto began = std::chrono::steady_clock::now();
    const std::error_code whole = calls.sync_file_system(targets[i]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (platform::not_supported(whole)) {
      sync_each_at_once(targets, i, device, count, calls);
      continue;
    }
    memory.phase_done(device, took.count(), count);
    for (std::size_t j = i; j < targets.size(); ++j)
      if (targets[j].device == device) targets[j].synced = !whole || !calls.sync_alone(targets[j]);
  }
}

}  // namespace files
