// The removal steps of /m and /o: the input's name taken away (removed, or
// exchanged for its complete output's); its bytes are wiped only after that.
#pragma once

#include "files/commit_steps/wipe.h"
#include "files/list/file_list.h"
#include "files/output/pending_output.h"
#include "files/report/console.h"
#include "files/turn/job_traces.h"
#include "files/turn/locked_input.h"

namespace files {

// How the input's name was taken away: `gone`, or left as it was (`kept`),
// or taken but given back because the input changed at the last moment, or
// (`left_free`, with /o) gone while the output could not take it and keeps
// its temporary name, or (`stranded`) moved aside under a name of this run's
// that could neither be removed nor given back: the input is whole there,
// and with /o the output has its name. With /o the output is handed over
// (files/output/pending_output.h) when the name is gone, left free or stranded, and
// is the job's own (removed at its end) when the name is kept or changed.
enum class NameTaken { gone, kept, changed, left_free, stranded };

struct NameRemoval {
  WipeCheck check;  // what wiping the input will meet
  NameTaken taken;
  // A later listing of the input's name no longer meets the input.
  bool input_lost_name() const {
    return taken == NameTaken::gone || taken == NameTaken::left_free ||
           taken == NameTaken::stranded;
  }
};

// How an input goes, with /m (removed) or /o (replaced by its output): the
// steps of the commit's removal that differ between the two.
class InputRemoval {
 public:
  virtual ~InputRemoval() = default;
  // Once `in` was converted into the complete, synced `out` (with /m already
  // named in "Cod"): checks the input (check_wipe) and, unless that refuses,
  // takes its name away: with /m moved aside and removed; with /o `out`
  // linked under a temporary name and exchanged with it. Whatever a step
  // names is made before the input's name goes.
  virtual NameRemoval take_input_name(const FileEntry& entry, const LockedInput& in,
                                      PendingOutput& out) const = 0;
  // The input lost its name: what a later listing of the name meets now
  // (with /o the output) goes into `traces`.
  virtual void name_lost(JobTraces& traces, const PendingOutput& out) const = 0;
  // The lines that follow the input's when the loss of its name may not be
  // on the disk: with /o the output's rename failed.
  virtual void report_unsettled(Console& console, const PendingOutput& out,
                                const std::string& input_path) const = 0;
  // The lines that follow the input's once it is wiped: with /o the
  // output's rename, settled (settle_replacement) as `taken` allows.
  virtual void report_settled(Console& console, PendingOutput& out, const std::string& input_path,
                              NameTaken taken) const = 0;
};

// The removal of /m, and that of /o.
const InputRemoval& input_removed();
const InputRemoval& input_replaced();

// With /o, the input's name taken by `out` and its folder synced since:
// closes it. False when that fails or the name was only `left_free`.
bool settle_replacement(PendingOutput& out, NameTaken taken);

}  // namespace files
