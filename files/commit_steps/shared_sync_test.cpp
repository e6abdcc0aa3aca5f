// How a shared sync groups its targets by file system, with the calls
// answered by the test as file systems would: which call is made for which
// target, how often, and what each target is told; and how it chooses
// between one sync of a whole file system and each target's own.
#include "files/commit_steps/shared_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/table_rows.h"

namespace files {
namespace {

// Records each call as "syncfs N" or "fsync N" (N the target's place) and
// fails those the row names.
class AnsweredSyncs : public SyncCalls {
 public:
  AnsweredSyncs(const SyncTarget* first, std::set<std::uint64_t> failing_file_systems,
                std::set<std::size_t> failing_targets)
      : first_(first),
        failing_file_systems_(std::move(failing_file_systems)),
        failing_targets_(std::move(failing_targets)) {}

  std::error_code sync_alone(const SyncTarget& t) const override {
    const std::size_t i = static_cast<std::size_t>(&t - first_);
    calls.push_back("fsync " + std::to_string(i));
    return failing_targets_.count(i) ? std::make_error_code(std::errc::io_error)
                                     : std::error_code();
  }
  platform::SharedSync shared_sync_of(const SyncTarget&) const override {
    return platform::SharedSync::reaches_disk;
  }
  std::error_code sync_file_system(const SyncTarget& t) const override {
    calls.push_back("syncfs " + std::to_string(&t - first_));
    return failing_file_systems_.count(t.device) ? std::make_error_code(std::errc::io_error)
                                                 : std::error_code();
  }

  mutable std::vector<std::string> calls;

 private:
  const SyncTarget* first_;
  std::set<std::uint64_t> failing_file_systems_;
  std::set<std::size_t> failing_targets_;
};

struct Grouping {
  std::string name;
  std::vector<std::uint64_t> devices;      // each target's file system, in order
  std::set<std::uint64_t> failing_syncfs;  // file systems whose syncfs fails
  std::set<std::size_t> failing_fsync;     // targets whose own sync fails
  std::vector<std::string> calls;          // every call made, in order
  std::string synced;                      // per target: '1' synced, '0' not
};

void PrintTo(const Grouping& g, std::ostream* os) { *os << g.name; }

// Devices 1 to n, each once, then again from `from`.
std::vector<std::uint64_t> devices_up_to(std::uint64_t n, std::uint64_t again_from) {
  std::vector<std::uint64_t> d;
  for (std::uint64_t i = 1; i <= n; ++i) d.push_back(i);
  for (std::uint64_t i = again_from; i <= n; ++i) d.push_back(i);
  return d;
}

std::vector<std::string> syncfs_at(std::size_t from, std::size_t to) {
  std::vector<std::string> c;
  for (std::size_t i = from; i < to; ++i) c.push_back("syncfs " + std::to_string(i));
  return c;
}

const Grouping groupings[] = {
    {"alone. A target alone is synced alone", {7}, {}, {}, {"fsync 0"}, "1"},
    {"shared. Targets that share a file system, one syncfs",
     {7, 7, 7},
     {},
     {},
     {"syncfs 0"},
     "111"},
    {"interleaved. File systems interleaved, each synced once at its first target",
     {1, 2, 1, 3, 2},
     {},
     {},
     {"syncfs 0", "syncfs 1", "fsync 3"},
     "11111"},
    {"syncfs failed. Each of its targets synced on its own, one failing alone",
     {1, 2, 1, 1, 2},
     {1},
     {2},
     {"syncfs 0", "fsync 0", "fsync 2", "fsync 3", "syncfs 1"},
     "11011"},
    {"fsync failed. A target alone whose sync fails",
     {1, 2},
     {},
     {1},
     {"fsync 0", "fsync 1"},
     "10"},
    // Beyond the eight file systems remembered, a file system is found among
    // the targets before it: 9 and 10 are synced once each, never again.
    {"ten twice. Ten file systems, each twice",
     devices_up_to(10, 1),
     {},
     {},
     syncfs_at(0, 10),
     std::string(20, '1')},
    {"ten, two twice. Ten file systems, the last two twice",
     devices_up_to(10, 9),
     {},
     {},
     {"fsync 0", "fsync 1", "fsync 2", "fsync 3", "fsync 4", "fsync 5", "fsync 6", "fsync 7",
      "syncfs 8", "syncfs 9"},
     std::string(12, '1')},
    {"ten, syncfs failed. Ten file systems, a failed syncfs beyond the eighth",
     devices_up_to(10, 1),
     {10},
     {19},
     [] {
       std::vector<std::string> c = syncfs_at(0, 10);
       c.insert(c.end(), {"fsync 9", "fsync 19"});
       return c;
     }(),
     std::string(19, '1') + "0"},
};

class SyncGrouping : public ::testing::TestWithParam<Grouping> {};

TEST_P(SyncGrouping, OnceEachFileSystem) {
  const Grouping& g = GetParam();
  std::vector<SyncTarget> targets;
  for (const std::uint64_t d : g.devices) targets.push_back(SyncTarget{nullptr, nullptr, d, false});
  const AnsweredSyncs syncs(targets.data(), g.failing_syncfs, g.failing_fsync);
  SyncMemory memory;
  sync_together(targets, memory, syncs);
  EXPECT_EQ(syncs.calls, g.calls);
  std::string synced;
  for (const SyncTarget& t : targets) synced += t.synced ? '1' : '0';
  EXPECT_EQ(synced, g.synced);
}

INSTANTIATE_TEST_SUITE_P(Targets, SyncGrouping, ::testing::ValuesIn(groupings),
                         testing_support::RowName());

// Where the system cannot sync a file system as a whole (Windows), each of
// its targets is synced once on its own, from several threads at once, and
// a failure stays with its target.
class WholeSyncUnsupported : public SyncCalls {
 public:
  explicit WholeSyncUnsupported(const SyncTarget* first) : first_(first) {}
  std::error_code sync_alone(const SyncTarget& t) const override {
    const std::size_t i = static_cast<std::size_t>(&t - first_);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++synced[i];
      threads.insert(std::this_thread::get_id());
    }
    // Long enough that the other threads take their targets meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return i == 5 ? std::make_error_code(std::errc::io_error) : std::error_code();
  }
  platform::SharedSync shared_sync_of(const SyncTarget&) const override {
    return platform::SharedSync::reaches_disk;
  }
  std::error_code sync_file_system(const SyncTarget&) const override {
    return std::make_error_code(std::errc::not_supported);
  }
  mutable std::map<std::size_t, int> synced;
  mutable std::set<std::thread::id> threads;

 private:
  const SyncTarget* first_;
  mutable std::mutex mutex_;
};

TEST(SyncEachAtOnce, EveryTargetOnceFromSeveralThreadsEachFailureAlone) {
  std::vector<SyncTarget> targets;
  for (int i = 0; i < 64; ++i) targets.push_back(SyncTarget{nullptr, nullptr, i == 3 ? 9u : 4u});
  const WholeSyncUnsupported syncs(targets.data());
  SyncMemory memory;
  sync_together(targets, memory, syncs);
  EXPECT_EQ(syncs.synced.size(), targets.size());
  for (const auto& [i, n] : syncs.synced) EXPECT_EQ(n, 1) << "target " << i;
  EXPECT_GE(syncs.threads.size(), 2u);
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(targets[i].synced, i != 5) << i;
}

// How a phase's targets on one file system are made durable: one sync of the
// whole file system only where it reaches the disk, for more than one target,
// and while it has not lately waited for other programs' data.
using platform::SharedSync;

struct WayCase {
  const char* name;
  platform::SharedSync shared;
  std::size_t targets;
  bool slow_lately;
  SyncWay way;
};

void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

const WayCase way_cases[] = {
    {"ext4, a batch", SharedSync::reaches_disk, 4096, false, SyncWay::whole_file_system},
    {"ext4, a batch, slow lately", SharedSync::reaches_disk, 4096, true, SyncWay::each_its_own},
    {"ext4, two folders", SharedSync::reaches_disk, 2, false, SyncWay::whole_file_system},
    {"ext4, one target", SharedSync::reaches_disk, 1, false, SyncWay::each_its_own},
    {"FUSE, a batch", SharedSync::stops_in_the_kernel, 4096, false, SyncWay::each_its_own},
    {"FUSE, one target", SharedSync::stops_in_the_kernel, 1, false, SyncWay::each_its_own},
};

class ChooseSyncWay : public ::testing::TestWithParam<WayCase> {};

TEST_P(ChooseSyncWay, ByFileSystemTargetsAndWhatItCostLately) {
  const WayCase& c = GetParam();
  EXPECT_EQ(choose_sync_way(c.shared, c.targets, c.slow_lately), c.way);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChooseSyncWay, ::testing::ValuesIn(way_cases),
                         testing_support::RowName());

// A whole sync is slow when it took longer than its targets' own would have:
// 2,048 targets in 0.05 s (alone) are not, in 1.5 s (while another program's
// gigabytes were written) are; 64 folders in 0.02 s are not, in 0.5 s are; a
// few targets never are, however long they took.
TEST(WaitedForOthers, ComparesWithTheTargetsOwnSyncs) {
  EXPECT_FALSE(waited_for_others(0.05, 2048));
  EXPECT_TRUE(waited_for_others(1.5, 2048));
  EXPECT_FALSE(waited_for_others(0.02, 64));
  EXPECT_TRUE(waited_for_others(0.5, 64));
  EXPECT_FALSE(waited_for_others(5.0, 63));
}

// A slow whole sync sends the next phases of its file system (not of
// another) to each target's own syncs, for a few phases; then it is tried
// again, and a quick one ends the spell at once.
TEST(SyncMemory, ASlowSyncIsAvoidedForAFewPhases) {
  SyncMemory memory;
  constexpr std::uint64_t ext4 = 7, other = 8;
  EXPECT_FALSE(memory.slow_lately(ext4));
  memory.phase_done(ext4, 1.5, 2048);
  EXPECT_TRUE(memory.slow_lately(ext4));
  EXPECT_FALSE(memory.slow_lately(other));
  int phases = 0;
  while (memory.slow_lately(ext4) && phases < 100) {
    memory.phase_done(ext4, -1, 2048);
    ++phases;
  }
  EXPECT_GT(phases, 1);
  EXPECT_LT(phases, 100);
  memory.phase_done(ext4, 1.5, 2048);
  EXPECT_TRUE(memory.slow_lately(ext4));
  memory.phase_done(ext4, 0.05, 2048);
  EXPECT_FALSE(memory.slow_lately(ext4));
}

}  // namespace
}  // namespace files
