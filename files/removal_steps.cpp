#include "files/removal_steps.h"

#include <new>
#include <string>

#include "files/output_name.h"
#include "platform/directory_entries.h"
#include "platform/interrupts.h"

namespace files {

namespace {

// The input, moved away from its name (under `aside`), loses that last name
// too, unless its content changed at the last moment: then `give_back`
// returns it to its name. Bytes written to it after this check would go
// with it, as they would after any check; a writer that locks (as runs do)
// cannot write meanwhile.
template <typename GiveBack>
NameTaken finish_taking(const platform::Directory& dir, const std::string& aside,
                        const LockedInput& in, const GiveBack& give_back) {
  if (content_unchanged(in) && !platform::remove_entry(dir, aside)) return NameTaken::gone;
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
// output (still owned) is removed with `out`.
NameTaken replace_name(const FileEntry& entry, const LockedInput& in, Output& out) {
  const platform::Directory& dir = entry.directory->handle;
  // Where no name can go, the copy would keep the one it is linked under and
  // the input its own: it is not linked at all (and goes with its descriptor).
  if (!out.temp.named() && !platform::names_can_go(dir)) return NameTaken::kept;
  try {
    if (platform::link_under_temporary_name(dir, out.temp, entry.name)) return NameTaken::kept;
    out.shown_path = path_beside(entry.path, out.temp.name);
  } catch (const std::bad_alloc&) {
    return NameTaken::kept;
  }
  const platform::Replacement r =
      platform::replace_expected(dir, out.temp.name, entry.name, in.before.id);
  if (r == platform::Replacement::freed) {
    // The copy is all there is of the data now: it stays where it is.
    out.owned = false;
    return NameTaken::freed;
  }
  if (r == platform::Replacement::replaced) {
    out.owned = false;
    // Where names cannot be exchanged, the rename took the input's name and
    // left it none here. A name that could not be looked at may still hold
    // the input: it goes as if it did (removing a name that is gone already
    // fails, and giving it back then fails too: it is gone).
    if (leads_to(dir, out.temp.name, in.before.id) == Leads::elsewhere) return NameTaken::gone;
    const NameTaken t = finish_taking(dir, out.temp.name, in, [&] {
      return platform::exchange_names(dir, out.temp.name, entry.name);
    });
    // Stranded, the temporary name holds the input: it is not removed.
    out.owned = t != NameTaken::gone && t != NameTaken::stranded;
    return t;
  }
  // The temporary name is removed unless another file has taken it: where it
  // could not be looked at it is still this job's (and with /d its bytes are
  // the plain text).
  if (leads_to(dir, out.temp.name, out.id) == Leads::elsewhere) out.owned = false;
  return NameTaken::kept;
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

}  // namespace

NameRemoval take_input_name(const FileEntry& entry, const LockedInput& in, Output& out,
                            const JobOptions& options) {
  const WipeCheck check = check_wipe(in);
  // Bytes written since the conversion would be lost unconverted.
  const bool refused = check == WipeCheck::changed || check == WipeCheck::read_only ||
                       (check == WipeCheck::cannot_write && !unchanged(in, in.before.size));
  if (refused) return {check, NameTaken::kept};
  return {check, options.fate == InputFate::replaced ? replace_name(entry, in, out)
                                                     : remove_name(entry, in)};
}

bool settle_replacement(Output& out, NameTaken taken) {
  return !out.temp.fd.close() && taken == NameTaken::gone;
}

}  // namespace files
