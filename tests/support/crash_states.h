// The states a power loss may leave after any prefix of a run's operations
// (file_ops.h), under one of two persistence models:
//
// - weak, the least POSIX promises: the entry operations of each folder
//   persist in their order as a prefix, certain only up to the last fsync of
//   that folder (or syncfs/sync) that began after them; a file's size changes
//   persist as a prefix of its own, certain after an fsync or fdatasync of the
//   file; each write not covered by such a sync persists or not, on its own.
// - ext4 with data=ordered: the metadata (every entry operation and every size
//   change) persists in one order for the whole file system, as a prefix; the
//   journal commit of an fsync makes certain the prefix up to the last
//   metadata change of what it syncs (a folder's last entry operation, a
//   file's last size change or name), syncfs/sync all of it; data is not
//   ordered with the journal: each write is certain only once synced, as in
//   the weak model, and an overwrite in place never is before that.
//
// Assumptions of both: a write call is the unit of tearing (it persists whole
// or not at all; a torn write is the same as an earlier state with fewer
// writes for every check made here, which compares which writes persisted); a
// rename or exchange within a folder is atomic; a call takes effect when it
// completes, and a sync covers exactly the calls that completed before it
// began; syncfs and sync cover the run's whole file system (the test's tree
// lies on one); the tree before the run is durable; sync_file_range with both
// waits makes certain the data of its range, never a size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_ops.h"

namespace testing_support {

enum class Model { weak, ext4_ordered };
const char* model_name(Model m);

// Where each byte of a file came from: a run of the file as it was before the
// run (source -1) or of the write op numbered `source`; bytes in no segment
// below `size` read as zeros (a hole).
struct Segment {
  std::uint64_t begin = 0, end = 0;
  std::int64_t source = -1;
  bool operator==(const Segment&) const = default;
};
struct Content {
  std::uint64_t size = 0;
  std::vector<Segment> segments;
  bool operator==(const Content&) const = default;
};

// What one check looks at: some names (their folders are followed up to the
// tree's root) and some files; CrashStates::prepare() fills in the rest.
struct Focus {
  std::vector<EntryName> names;
  std::vector<Node> files;
  std::set<EntryName> all_names;  // the names and the folders on their way
  std::set<Node> all_files;
  std::vector<std::size_t> ops;  // the ops that change any of them, in order
};

class CrashStates;

// One state a power loss may leave, seen through a Focus.
class CrashState {
 public:
  // What `name` leads to: kNoNode when it, or a folder on its way, is gone.
  Node node_at(const EntryName& name) const;
  Content content(Node file) const;

 private:
  friend class CrashStates;
  const CrashStates* states_ = nullptr;
  std::size_t after_ = 0;          // ops that happened before the loss
  std::vector<std::size_t> meta_;  // entry ops and size changes kept, sorted
  std::vector<std::size_t> data_;  // writes kept, sorted
};

class CrashStates {
 public:
  CrashStates(const FileOpLog& log, Model model);

  // `focus` ready for visit() and choices().
  Focus prepare(Focus focus) const;

  // Calls `visit` with every state of `focus` that a power loss right after
  // the first `after` ops may leave, or, where there are more than `limit`, with
  // `limit` of them drawn with `seed`. Returns how many it visited.
  std::size_t visit(std::size_t after, const Focus& focus, std::size_t limit, std::uint64_t seed,
                    const std::function<void(const CrashState&)>& visit) const;
  // Equal for two points exactly when they allow the same states of `focus`.
  std::string choices(std::size_t after, const Focus& focus) const;

  // `file` with every op kept, and as the tree held it before the run.
  Content final_content(Node file) const;
  Content initial_content(Node file) const;
  const FileOpLog& log() const { return log_; }

 private:
  friend class CrashState;
  struct Dimension {
    std::vector<std::size_t> items;  // op indices, in order
    std::size_t durable = 0;         // how many of them are certain
    bool data = false;               // one write, kept or not (items has one element)
  };
  // The free choices of `focus` after `after` ops; `certain` gets the writes
  // of its files that every state keeps.
  std::vector<Dimension> dimensions(std::size_t after, const Focus& focus,
                                    std::vector<std::size_t>* certain = nullptr) const;
  bool data_durable(std::size_t op, std::size_t after) const;
  std::size_t cutoff(const std::vector<std::pair<std::size_t, std::size_t>>& syncs,
                     std::size_t after) const;
  Content content(Node file, std::size_t after, const std::vector<std::size_t>* meta,
                  const std::vector<std::size_t>* data) const;

  const FileOpLog& log_;
  Model model_;
  // (op index of a completed sync, the prefix of ops it makes certain), by
  // what it syncs; sync_all in both.
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> folder_syncs_;
  std::map<Node, std::vector<std::pair<std::size_t, std::size_t>>> file_syncs_;
  std::vector<std::pair<std::size_t, std::size_t>> journal_;  // ext4: every sync's commit
  std::map<Node, std::vector<std::size_t>> file_ops_;         // writes and size changes
  std::map<Node, std::vector<std::size_t>> range_syncs_;      // sync_file_range, by file
};

}  // namespace testing_support
