#include "files/destination/run_modes.h"

#include <string>
#include <system_error>

#include "files/commit/commit_phases.h"
#include "files/commit_steps/removal_steps.h"
#include "files/destination/to_output_files.h"
#include "files/destination/to_standard_output.h"
#include "files/job/conversion.h"
#include "files/output/output_place.h"
#include "files/output/pending_output.h"
#include "files/turn/locked_input.h"
#include "platform/descriptor.h"
#include "platform/errors.h"

namespace files {

namespace {

Created created_or_why_not(const std::error_code& error) {
  if (!error) return Created::created;
  if (platform::name_taken(error)) return Created::no_free_name;
  return platform::no_space(error) ? Created::no_space : Created::failed;
}

// Outputs in the "Cod" folder beside their inputs, each under its input's
// name, which it takes in the commit.
class InOutputFolder final : public Placement {
 public:
  ChosenFolder folder(ListedDirectory& dir) const override {
    return choose_output_folder(dir.output_folder, dir.handle);
  }
  Created born_before_label(PendingOutput&, const FileEntry&, const LockedInput&) const override {
    return Created::not_yet;
  }
  // An earlier output is refused before the output is made, except in a
  // "Cod" this run created, where only the output's naming looks at one.
  Created born_after_label(PendingOutput& out, const platform::Directory& folder,
                           const FileEntry& entry, const LockedInput& in, Created) const override {
    if (!entry.directory->output_folder.made_by_run() &&
        !earlier_output_may_go(folder, entry.name, in.before))
      return Created::failed;
    const Created created =
        created_or_why_not(out.create(folder, entry.name, in.before.permissions));
    return created == Created::no_free_name ? Created::failed : created;
  }
  std::string shown_path(const FileEntry& entry, const PendingOutput&, Created) const override {
    return output_path_in_folder(entry.path);
  }
  platform::AccessGiven give_access(const platform::NewFile& out,
                                    const LockedInput& in) const override {
    return platform::give_access(out, in.before, access_of(in), false);
  }
  void name_outputs(std::span<PendingFile* const> files, const Fate& fate,
                    SyncRoom& room) const override {
    name_in_folders(files, fate, room);
  }
};

// With /o: outputs beside their inputs, each taking its input's name when
// the input's removal gives it up.
class InPlace final : public Placement {
 public:
  ChosenFolder folder(ListedDirectory& dir) const override {
    return {FolderState::ready, &dir.handle};
  }
  // Before its label: when every temporary name is taken, that is reported
  // instead of the label.
  Created born_before_label(PendingOutput& out, const FileEntry& entry,
                            const LockedInput& in) const override {
    return created_or_why_not(
        out.create(entry.directory->handle, entry.name, in.before.permissions));
  }
  Created born_after_label(PendingOutput&, const platform::Directory&, const FileEntry&,
                           const LockedInput&, Created before) const override {
    return before;
  }
  // One born without a name is shown under the input's, which it will take.
  std::string shown_path(const FileEntry& entry, const PendingOutput& out,
                         Created created) const override {
    if (created == Created::created && out.has_name()) return path_beside(entry.path, out.name());
    return entry.path;
  }
  platform::AccessGiven give_access(const platform::NewFile& out,
                                    const LockedInput& in) const override {
    return platform::give_access(out, in.before, access_of(in), true);
  }
  void name_outputs(std::span<PendingFile* const> files, const Fate&, SyncRoom&) const override {
    confirm_converted(files);
  }
};

// Inputs stay as they were.
class Kept final : public Fate {
 public:
  // The output is complete: the input is no longer needed, its descriptor
  // (and lock) goes; its status stays for the naming's checks.
  void keep_for_commit(LockedInput& in) const override { in.fd = platform::Fd(); }
  bool slow_commit() const override { return false; }
  bool inputs_stay() const override { return true; }
  // Nothing that follows relies on it.
  bool output_under_name(const platform::Directory&, const std::string&,
                         const platform::FileId&) const override {
    return true;
  }
  void remove_inputs(std::span<PendingFile* const>, SyncRoom&) const override {}
};

// With /m or /o: each input goes once its output is durable, as `removal`
// takes it away.
class Goes final : public Fate {
 public:
  explicit Goes(const InputRemoval& removal) : removal_(removal) {}
  // Open and locked: its commit wipes it.
  void keep_for_commit(LockedInput&) const override {}
  bool slow_commit() const override { return true; }
  // What the commit does to an input may be what a later entry finds.
  bool inputs_stay() const override { return false; }
  bool output_under_name(const platform::Directory& folder, const std::string& name,
                         const platform::FileId& out) const override {
    return leads_to(folder, name, out) == Leads::there;
  }
  void remove_inputs(std::span<PendingFile* const> files, SyncRoom& room) const override {
    files::remove_inputs(files, removal_, room);
  }

 private:
  const InputRemoval& removal_;
};

const Fate& fate_for(InputFate fate) {
  static const Kept kept;
  static const Goes removed(input_removed());
  static const Goes replaced(input_replaced());
  switch (fate) {
    case InputFate::kept: break;
    case InputFate::removed: return removed;
    case InputFate::replaced: return replaced;
  }
  return kept;
}

}  // namespace

JobModes modes_for(const JobOptions& options) {
  static const InOutputFolder in_output_folder;
  static const InPlace in_place;
  const Placement& placement = options.destination == Destination::in_place
                                   ? static_cast<const Placement&>(in_place)
                                   : in_output_folder;
  return {options.direction, placement, fate_for(options.fate)};
}

std::unique_ptr<RunDestination> destination_for(const JobOptions& options,
                                                cipher::Converter& converter, Console& console) {
  if (options.destination == Destination::standard_output) return ToStandardOutput::open(converter);
  return std::make_unique<ToOutputFiles>(modes_for(options), converter, console);
}

}  // namespace files
