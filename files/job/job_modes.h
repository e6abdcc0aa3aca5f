// The modes a run converts its files in, as values chosen once when it
// starts (files/destination/run_modes.h makes them from the command line's JobOptions):
// where each output is born and takes its name (a Placement: in "Cod", or in
// place with /o), and what becomes of each input (a Fate: kept, removed with
// /m, or replaced with /o). The job and the commit call their steps and never
// ask which mode they are in.
#pragma once

#include <span>
#include <string>

#include "cipher/format/direction.h"
#include "files/commit_steps/shared_sync.h"
#include "files/list/file_list.h"
#include "files/output/output_place.h"
#include "files/output/pending_output.h"
#include "files/turn/locked_input.h"
#include "platform/directory.h"
#include "platform/file_access.h"

namespace files {

struct PendingFile;
class Fate;

// Whether an output was born: `not_yet` (it is born after its label),
// `no_free_name` (every temporary name beside the input was taken),
// `no_space` (the device is full) or `failed`.
enum class Created { created, not_yet, no_free_name, no_space, failed };

// Where the outputs of a run are born and how they take their names.
class Placement {
 public:
  virtual ~Placement() = default;

  // The folder for the output of a file of `dir` (files/output/output_place.h).
  virtual ChosenFolder folder(ListedDirectory& dir) const = 0;
  // The output born before its label, where a failure to find it a name
  // replaces the label; else `not_yet`.
  virtual Created born_before_label(PendingOutput& out, const FileEntry& entry,
                                    const LockedInput& in) const = 0;
  // The output born once its label shows, in `folder` (ready), unless it was
  // born `before`.
  virtual Created born_after_label(PendingOutput& out, const platform::Directory& folder,
                                   const FileEntry& entry, const LockedInput& in,
                                   Created before) const = 0;
  // The path that texts show for the output, born as `created` says.
  virtual std::string shown_path(const FileEntry& entry, const PendingOutput& out,
                                 Created created) const = 0;
  // The output, complete, made reachable by nobody who could not reach the
  // input.
  virtual platform::AccessGiven give_access(const platform::NewFile& out,
                                            const LockedInput& in) const = 0;
  // The commit's step once the outputs of `files` are durable: each one that
  // is still converted given the name it keeps, that name made durable, and
  // the conversion's OK; `fate` says what the name must hold for the input
  // to go.
  virtual void name_outputs(std::span<PendingFile* const> files, const Fate& fate,
                            SyncRoom& room) const = 0;
};

// What becomes of each input once its output is durable.
class Fate {
 public:
  virtual ~Fate() = default;

  // What of the converted input waits for its commit: all that the commit's
  // own steps use of it.
  virtual void keep_for_commit(LockedInput& in) const = 0;
  // Whether the commit of a file may take long whatever its size (syncs and
  // a wipe), so that a file that goes on its own shows its label first.
  virtual bool slow_commit() const = 0;
  // Whether the inputs stay as they were: then nothing a commit does is
  // what a later entry of the run could meet, and a full batch may be
  // committed behind (files/commit/commit_policy.h).
  virtual bool inputs_stay() const = 0;
  // Whether `out`, just named `name` in `folder`, may be relied on as being
  // there for what follows.
  virtual bool output_under_name(const platform::Directory& folder, const std::string& name,
                                 const platform::FileId& out) const = 0;
  // The commit's steps once the outputs of `files` have their names: the
  // inputs' names taken away and their bytes wiped, with their lines.
  virtual void remove_inputs(std::span<PendingFile* const> files, SyncRoom& room) const = 0;
};

// What every file's job and commit are given: the direction and the two
// modes, chosen once.
struct JobModes {
  cipher::Direction direction;
  const Placement& placement;
  const Fate& fate;
};

}  // namespace files
