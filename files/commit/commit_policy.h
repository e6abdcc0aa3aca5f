// When the run's files are committed: which file goes on its own, when a
// batch is full, how many files and bytes it holds and whether it may be
// committed behind. Pure: it is told what is known and answers, and the
// commit queue (files/commit/commit_queue.h) acts on the answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace files {

// How many files a batch may hold when `descriptors` more may be opened: each
// holds its input and output open, and may bring two directory handles (its
// folder and its "Cod"); a few are kept for the run's own steps. 1 (each file
// committed on its own) when there are too few for two.
std::size_t batch_capacity(std::size_t descriptors);

// The descriptors that the batches of a run of `files` output files may
// hold at once, with those kept for the run's own steps.
std::size_t descriptors_for_batch(std::size_t files);

// What is known of a file when the policy is asked about it: its input before
// its conversion, its output once it is made.
struct FileFacts {
  bool first = false;        // the run's first file
  bool tried_again = false;  // converted again after it found no room
  bool has_input = false;    // its input could be opened
  std::uint64_t size = 0;    // its input's
  bool takes_long = false;   // its conversion does (files/job/conversion.h)
  std::uint64_t links = 0;   // its input's names
  // Its output has a temporary name that would outlive the process.
  bool output_outlives_process = false;
};

// What waits for a commit when the policy is asked.
struct Waiting {
  std::size_t files = 0;    // in the batch being filled
  std::uint64_t bytes = 0;  // their inputs' sizes
  // A batch committed behind is not yet reported, or the inputs a commit
  // wiped are still closing: either may still hold room on the device.
  bool behind = false;
};

// What becomes of the batch being filled.
enum class CommitNow {
  no,
  here,  // committed at once, on the run's thread
  full,  // committed as a full batch: behind, where the run may commit behind
};

class CommitPolicy {
 public:
  // `capacity` as batch_capacity says; `inputs_stay`: the run keeps its
  // inputs, whose batches alone may be committed behind.
  CommitPolicy(std::size_t capacity, bool inputs_stay);

  // The files a batch may hold (at least 1, at most 4,096).
  std::size_t capacity() const { return capacity_; }
  // The files a batch holds before it is full: half the capacity where a
  // commit may run behind (two batches are open then).
  std::size_t files_per_commit() const { return files_per_commit_; }
  bool may_commit_behind() const { return may_commit_behind_; }

  // The file is a batch of its own, printing at once: the run's first (a
  // report that cannot be written then stops the run before a second input
  // is touched), one that takes long (its label shows while it converts, and
  // its syncs are its own, as a copy with dd's conv=fdatasync would be), one
  // tried again after it found no room, and one whose output has a temporary
  // name that would outlive the process (the one an interrupt removes: it
  // cannot wait for others). The files before it are committed first.
  bool goes_alone(const FileFacts& file) const;

  // The batch is full before `file` joins it: its bytes' worth of dirty pages
  // would pass the bound.
  bool full_before(const FileFacts& file, const Waiting& waiting) const;

  // Once `file` joined the batch (counted in `waiting`): here when it goes on
  // its own or its input has other names (it may be listed again under one of
  // them: it is committed, its lock released and its conversion recorded,
  // before another input is opened); full when the batch holds as many files
  // as it may.
  CommitNow after_joining(const FileFacts& file, const Waiting& waiting) const;

  // A file whose output found no room while others waited for their commit is
  // converted once more, on its own, after that commit: with /m and /o their
  // inputs are gone then, and the file needs no more room than it would
  // alone.
  bool tries_again_alone(const FileFacts& file, bool out_of_room, const Waiting& waiting) const;

  // The pending outputs' bytes are written back ahead of the commit, while
  // the next files convert, every 8 MiB of inputs (`unwritten` since the
  // last time) that wait for a commit.
  bool writes_back(const FileFacts& file, bool converted, std::uint64_t unwritten) const;

  // A full batch goes behind only where the run may commit behind and only
  // with outputs without a name (`all_unnamed`): the interrupt's cleanup then
  // concerns no file of it, and the run's thread may meanwhile register its
  // own. Otherwise it is committed here.
  bool commits_behind(bool all_unnamed) const;

  // The inputs a commit here wiped whole are closed behind it, on a thread of
  // their own, where there are at least 64 (`wiped`): for fewer, a thread
  // would cost more than their closes.
  bool closes_behind(std::size_t wiped) const;

  // Inputs still closing behind are waited for before a file joins a batch
  // that holds half the files it may: their descriptors and half a batch's
  // then fit in what a whole batch may hold.
  bool waits_for_closes(const Waiting& waiting) const;

 private:
  std::size_t capacity_;
  bool may_commit_behind_;
  std::size_t files_per_commit_;
};

}  // namespace files
