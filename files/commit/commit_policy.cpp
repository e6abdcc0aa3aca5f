#include "files/commit/commit_policy.h"

#include <algorithm>

namespace files {

namespace {

// Larger batches share a sync among more files, but each file waits longer
// for its lines, and the dirty pages a sync must write grow with them.
constexpr std::size_t most_files = 4096;
constexpr std::uint64_t most_bytes = std::uint64_t{64} << 20;
// Pending bytes that start a writeback ahead of the commit.
constexpr std::uint64_t writeback_every = std::uint64_t{8} << 20;
// Held back for the run's own steps: the directories it lists and opens, the
// read-ahead thread's input, the early writeback's folder, the report.
constexpr std::size_t run_reserve = 32;
// An input, an output, and at most a directory and its "Cod" per file.
constexpr std::size_t descriptors_per_file = 4;
// Below this capacity two half batches share too little: commits stay in
// place.
constexpr std::size_t least_for_behind = 64;
// Fewer wiped inputs than this are closed by the commit itself: a thread
// would cost more than they do.
constexpr std::size_t least_closed_behind = 64;

}  // namespace

std::size_t batch_capacity(std::size_t descriptors) {
  if (descriptors <= run_reserve) return 1;
  return std::clamp<std::size_t>((descriptors - run_reserve) / descriptors_per_file, 1, most_files);
}

std::size_t descriptors_for_batch(std::size_t files) {
  return std::min(files, most_files) * descriptors_per_file + run_reserve;
}

CommitPolicy::CommitPolicy(std::size_t capacity, bool inputs_stay)
    : capacity_(std::clamp<std::size_t>(capacity, 1, most_files)),
      may_commit_behind_(inputs_stay && capacity_ >= least_for_behind),
      files_per_commit_(may_commit_behind_ ? capacity_ / 2 : capacity_) {}

bool CommitPolicy::goes_alone(const FileFacts& file) const {
  return capacity_ == 1 || file.first || file.tried_again || file.takes_long ||
         file.output_outlives_process;
}

bool CommitPolicy::full_before(const FileFacts& file, const Waiting& waiting) const {
  return file.has_input && waiting.files > 0 && waiting.bytes + file.size > most_bytes;
}

CommitNow CommitPolicy::after_joining(const FileFacts& file, const Waiting& waiting) const {
  if (goes_alone(file) || (file.has_input && file.links > 1)) return CommitNow::here;
  return waiting.files >= files_per_commit_ ? CommitNow::full : CommitNow::no;
}

bool CommitPolicy::tries_again_alone(const FileFacts& file, bool out_of_room,
                                     const Waiting& waiting) const {
  return out_of_room && !goes_alone(file) && (waiting.files > 0 || waiting.behind);
}

bool CommitPolicy::writes_back(const FileFacts& file, bool converted,
                               std::uint64_t unwritten) const {
  return converted && !goes_alone(file) && unwritten >= writeback_every;
}

bool CommitPolicy::commits_behind(bool all_unnamed) const {
  return may_commit_behind_ && all_unnamed;
}

bool CommitPolicy::closes_behind(std::size_t wiped) const { return wiped >= least_closed_behind; }

bool CommitPolicy::waits_for_closes(const Waiting& waiting) const {
  return 2 * waiting.files >= files_per_commit_;
}

}  // namespace files
