#include "files/commit_steps/removal_steps.h"

#include <new>
#include <string>

#include "files/output/output_place.h"
#include "platform/directory_entries.h"
#include "platform/interrupts.h"

namespace files {

namespace {

// The input, moved away from its name (under `aside`), loses that last name
// too. Its content was checked unchanged right before its name moved
// (check_wipe); bytes written to it after that check go with it, as they
// would after any check, and a writer that locks (as runs do) cannot write
// meanwhile. Where the name cannot go, `give_back` returns it to its name.
template <typename GiveBack>
NameTaken finish_taking(const platform::Directory& dir, const std::string& aside,
                        const LockedInput& in, const GiveBack& give_back) {
  if (!platform::remove_entry(dir, aside)) return NameTaken::gone;
  const bool changed = !content_unchanged(in);
  if (!give_back()) return changed ? NameTaken::changed : NameTaken::kept;
  // Neither removed nor given back: the name that failed to go may be gone
  // all the same, or still hold the input, which must then not be said to be
  // gone. One more try at removing it, unless the input changed meanwhile.
  if (leads_to(dir, aside, in.before.id) == Leads::elsewhere) return NameTaken::gone;
  if (!changed && content_unchanged(in) && !platform::remove_entry(dir, aside))
    return NameTaken::gone;
  return NameTaken::stranded;
}

// With /o: the complete output, linked under a temporary name, takes the
// input's name in one exchange, and the input (under the temporary name now)
// loses that name. Unless `gone`, the input is whole under its name, and the
// output (still the job's own, unless another file took its temporary name)
// is removed at the job's end.
NameTaken replace_name(const FileEntry& entry, const LockedInput& in, PendingOutput& out) {
  const platform::Directory& dir = entry.directory->handle;
  // Where no name can go, the copy would keep the one it is linked under and
  // the input its own: it is not linked at all (and goes with its descriptor).
  if (!out.has_name() && !platform::names_can_go(dir)) return NameTaken::kept;
  try {
    if (out.link_under_temporary_name(entry.name)) return NameTaken::kept;
    out.show_as(path_beside(entry.path, out.name()));
  } catch (const std::bad_alloc&) {
    return NameTaken::kept;
  }
  switch (out.take_place_of(entry.name, in.before.id)) {
    // The copy is all there is of the data now: it stays where it is.
    case platform::Replacement::left_free: return NameTaken::left_free;
    case platform::Replacement::replaced: break;
    case platform::Replacement::not_that_file:
    case platform::Replacement::failed: return NameTaken::kept;
  }
  // The exchange checked that the temporary name holds the input. Where names
  // cannot be exchanged, the rename took the input's name and left it none
  // here: removing the name fails, giving it back fails too, and the name is
  // found gone. Given back, the output is the job's own again; stranded, the
  // temporary name holds the input, which is not removed.
  return finish_taking(dir, out.name(), in, [&] { return out.give_back(entry.name); });
}

// With /m: the input's name removed, when it still leads to the input.
NameTaken remove_name(const FileEntry& entry, const LockedInput& in) {
  const platform::Directory& dir = entry.directory->handle;
  std::string aside;
  try {
    if (platform::move_aside(dir, entry.name, in.before.id, aside) != platform::Removal::removed)
      return NameTaken::kept;
  } catch (const std::bad_alloc&) {
    return NameTaken::kept;
  }
  return finish_taking(dir, aside, in,
                       [&] { return platform::rename_no_replace(dir, aside, entry.name); });
}

// Unless the check of the input refuses, its name taken away by `take`.
template <typename Take>
NameRemoval unless_refused(const LockedInput& in, const Take& take) {
  const WipeCheck check = check_wipe(in);
  // Bytes written since the conversion would be lost unconverted.
  const bool refused = check == WipeCheck::changed || check == WipeCheck::read_only ||
                       (check == WipeCheck::cannot_write && !unchanged(in, in.before.size));
  if (refused) return {check, NameTaken::kept};
  return {check, take()};
}

class Removed final : public InputRemoval {
 public:
  NameRemoval take_input_name(const FileEntry& entry, const LockedInput& in,
                              PendingOutput&) const override {
    return unless_refused(in, [&] { return remove_name(entry, in); });
  }
  void name_lost(JobTraces&, const PendingOutput&) const override {}
  void report_unsettled(Console&, const PendingOutput&, const std::string&) const override {}
  void report_settled(Console&, PendingOutput&, const std::string&, NameTaken) const override {}
};

class Replaced final : public InputRemoval {
 public:
  NameRemoval take_input_name(const FileEntry& entry, const LockedInput& in,
                              PendingOutput& out) const override {
    return unless_refused(in, [&] { return replace_name(entry, in, out); });
  }
  // Stranded, the input lost its name all the same, to the output.
  void name_lost(JobTraces& traces, const PendingOutput& out) const override {
    traces.named_output = out.id();
  }
  void report_unsettled(Console& console, const PendingOutput& out,
                        const std::string& input_path) const override {
    console.rename_label(out.shown_path(), input_path);
    console.error();
  }
  void report_settled(Console& console, PendingOutput& out, const std::string& input_path,
                      NameTaken taken) const override {
    console.rename_label(out.shown_path(), input_path);
    console.outcome(settle_replacement(out, taken));
  }
};

}  // namespace

const InputRemoval& input_removed() {
  static const Removed removed;
  return removed;
}

const InputRemoval& input_replaced() {
  static const Replaced replaced;
  return replaced;
}

bool settle_replacement(PendingOutput& out, NameTaken taken) {
  return !out.close() && taken == NameTaken::gone;
}

}  // namespace files
