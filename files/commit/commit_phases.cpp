// A batch's commit: each phase takes every file that is still on its way,
// and between phases one shared sync makes durable what the next phase
// relies on. A file whose step fails ends there with its line complete; the
// others go on.
#include "files/commit/commit_phases.h"

#include <cstddef>
#include <optional>
#include <string>

#include "files/commit_steps/shared_sync.h"
#include "files/job/conversion.h"
#include "files/job/pending_file.h"
#include "platform/directory_entries.h"
#include "platform/errors.h"
#include "platform/interrupts.h"

namespace files {

namespace {

using Files = std::span<PendingFile* const>;

// The targets of one shared sync, gathered in the batch's own room for them
// (two per file: a folder and the parent of a "Cod" it created), without
// allocating.
class Targets {
 public:
  explicit Targets(SyncRoom& room) : t_(room.targets), memory_(room.memory) {}
  std::size_t add(const platform::Fd* file, const platform::Directory* folder,
                  std::uint64_t device) {
    // Each file is its own target; a folder is most often the last one added.
    for (std::size_t i = n_; folder && i-- > 0;)
      if (t_[i].folder == folder) return i;
    t_[n_] = SyncTarget{file, folder, device, false};
    return n_++;
  }
  void sync() { sync_together(t_.first(n_), memory_); }
  bool synced(std::size_t i) const { return t_[i].synced; }

 private:
  std::span<SyncTarget> t_;
  SyncMemory& memory_;
  std::size_t n_ = 0;
};

// Ends a file whose step failed after its label's line or step label.
void fail(PendingFile& p) {
  p.console->error();
  p.converted = false;
}

// Outputs durable before any of them gets a name (with /o, the temporary
// one).
void sync_outputs(Files files, SyncRoom& room) {
  Targets targets(room);
  for (PendingFile* p : files)
    if (p->converted) p->sync_at = targets.add(&p->out.fd(), nullptr, p->out.id().device);
  targets.sync();
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted || targets.synced(p.sync_at)) continue;
    p.out.discard();
    fail(p);
  }
}

// failed_under_name: failed, yet the output keeps its name (its close failed
// and the name could not be taken away again): a later entry of the run must
// meet it as this run's own output.
enum class Named { named, failed, failed_under_name, refused };

// In "Cod" the complete output takes its name, replacing an earlier one in
// one step; with /m that name must lead to the output before the input goes.
// `fresh`: "Cod" is one this run created, whose earlier outputs (if any)
// were not looked at before the conversion. Anything but `named` removes it
// (unless another file took its place).
Named name_in_folder(PendingOutput& out, const std::string& name, const LockedInput& in, bool fresh,
                     const Fate& fate) {
  const platform::Directory& folder = *out.folder();
  // In a "Cod" this run made, a name can be taken only by a file listed twice:
  // naming that replaces nothing then almost always succeeds at once, and
  // only a name found there is looked at.
  platform::Result<platform::Naming> named =
      out.take_final_name(name, fresh ? platform::Replacing::no : platform::Replacing::yes);
  if (fresh && !named && platform::name_taken(named.error())) {
    if (!earlier_output_may_go(folder, name, in.before)) {
      out.discard();
      return Named::refused;
    }
    named = out.take_final_name(name, platform::Replacing::yes);
  }
  if (!named) {
    out.discard();
    return Named::failed;
  }
  // The input goes only while its copy is under the name. A link of the copy
  // itself put it there, as the link says; a rename moved whatever its name
  // held by then, which may be a file put there at once: not the copy (and
  // not this job's to remove).
  if (*named == platform::Naming::renamed && !fate.output_under_name(folder, name, out.id())) {
    // Another file has the name: how the close of this one ends changes nothing.
    (void)out.close();
    return Named::failed;
  }
  // Linked into place, a file is closed only now; a failing close takes it
  // away again, as it would have kept it from its name.
  if (out.close()) {
    if (platform::remove_entry(folder, name)) return Named::failed_under_name;
    return Named::failed;
  }
  return Named::named;
}

}  // namespace

void name_in_folders(Files files, const Fate& fate, SyncRoom& room) {
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted) continue;
    const bool fresh = p.cod.made_by_run;
    switch (name_in_folder(p.out, p.entry.name, *p.in, fresh, fate)) {
      case Named::named: p.traces.named_output = p.out.id(); break;
      case Named::failed: fail(p); break;
      case Named::failed_under_name:
        p.traces.named_output = p.out.id();
        fail(p);
        break;
      case Named::refused:
        p.console->error_cannot_open_file(p.out.shown_path());
        p.converted = false;
        break;
    }
  }
  Targets targets(room);
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted) continue;
    ListedDirectory& dir = *p.entry.directory;
    p.sync_at = targets.add(nullptr, p.out.folder(), p.out.folder()->id().device);
    p.parent_sync_at =
        p.cod.name_unsynced ? targets.add(nullptr, &dir.handle, dir.id.device) : p.sync_at;
  }
  targets.sync();
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted) continue;
    p.cod.name_synced = p.cod.name_unsynced && targets.synced(p.parent_sync_at);
    // The output keeps its name, complete: only its input stays.
    if (!targets.synced(p.sync_at) || !targets.synced(p.parent_sync_at)) {
      fail(p);
      continue;
    }
    p.console->ok();
  }
}

void confirm_converted(Files files) {
  for (PendingFile* p : files)
    if (p->converted) p->console->ok();
}

namespace {

// The CLEAN line's outcome when nothing was wiped.
void report_not_wiped(WipeCheck check, Console& console) {
  if (check == WipeCheck::shared || check == WipeCheck::changed)
    console.error();
  else
    console.error_cannot_open_wiped_file();
}

// With /m or /o: each input's name taken away, then each folder that lost
// one synced once. An input whose name stays, or whose loss may not be on
// the disk, is not wiped.
void take_input_names(Files files, const InputRemoval& removal, SyncRoom& room) {
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted) continue;
    // The output is complete: from here no interrupt removes it.
    platform::clear_partial_output();
    p.console->clean_label(p.entry.path);
    // The steps may take long: the label shows first.
    if (p.alone) p.console->flush();
    p.removal = removal.take_input_name(p.entry, *p.in, p.out);
    const NameTaken taken = p.removal.taken;
    // A later listing of the name meets what this run left there: with /o
    // the output has it (or keeps its temporary one). Stranded, the input
    // lost its name all the same.
    if (p.removal.input_lost_name()) {
      p.traces.input_name_taken = true;
      removal.name_lost(p.traces, p.out);
    }
    if (taken == NameTaken::gone || taken == NameTaken::left_free) continue;
    report_not_wiped(taken == NameTaken::changed ? WipeCheck::changed : p.removal.check,
                     *p.console);
    p.console->delete_label(p.entry.path);
    fail(p);
  }
  Targets targets(room);
  for (PendingFile* p : files)
    if (p->converted)
      p->sync_at = targets.add(nullptr, &p->entry.directory->handle, p->entry.directory->id.device);
  targets.sync();
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted || targets.synced(p.sync_at)) continue;
    // Its name is gone, but perhaps not for good: it keeps its bytes.
    p.console->error();
    p.console->delete_label(p.entry.path);
    p.console->error();
    removal.report_unsettled(*p.console, p.out, p.entry.path);
    p.converted = false;
  }
}

// The inputs wiped, then the wipes made durable together; the lines of the
// removal steps.
void wipe_inputs(Files files, const InputRemoval& removal, SyncRoom& room) {
  Targets targets(room);
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted || p.removal.check != WipeCheck::may_wipe) continue;
    p.wiped = write_zeros_unnamed(*p.in);
    if (p.wiped == Wiped::all) p.sync_at = targets.add(&p.in->fd, nullptr, p.in->before.id.device);
  }
  targets.sync();
  for (PendingFile* f : files) {
    PendingFile& p = *f;
    if (!p.converted) continue;
    if (p.removal.check == WipeCheck::may_wipe)
      p.console->outcome(p.wiped == Wiped::all && targets.synced(p.sync_at));
    else
      report_not_wiped(p.removal.check, *p.console);
    p.console->delete_label(p.entry.path);
    p.console->ok();
    removal.report_settled(*p.console, p.out, p.entry.path, p.removal.taken);
  }
}

}  // namespace

void remove_inputs(Files files, const InputRemoval& removal, SyncRoom& room) {
  take_input_names(files, removal, room);
  wipe_inputs(files, removal, room);
}

void commit_pending(Files files, const JobModes& modes, SyncRoom& room,
                    std::optional<platform::HoldInterrupts>& hold) {
  sync_outputs(files, room);
  hold.emplace();
  modes.placement.name_outputs(files, modes.fate, room);
  modes.fate.remove_inputs(files, room);
}

}  // namespace files
