#include "files/conversion_job.h"

#include <optional>
#include <string>
#include <variant>

#include "files/descriptor_streams.h"
#include "files/job_output.h"
#include "files/locked_input.h"
#include "files/output_name.h"
#include "files/read_ahead.h"
#include "files/removal_steps.h"
#include "files/report/progress.h"
#include "platform/directory_entries.h"
#include "platform/errors.h"
#include "platform/interrupts.h"

namespace files {

namespace {

// An earlier output that is read-only, no regular file or the input itself
// (through another name) is kept as it is.
bool earlier_output_may_go(const platform::Directory& folder, const std::string& name,
                           const platform::FileStatus& input) {
  std::error_code error;
  const std::optional<platform::FileStatus> st =
      platform::status_without_following_links(folder, name, error);
  if (!st) return platform::not_found(error);
  return st->kind == platform::FileKind::regular && !st->read_only() && !(st->id == input.id);
}

enum class Finished { done, failed, mode_failed };

// The output complete: on the disk where the input will go, with the input's
// dates, and letting nobody reach it who could not reach the input. It stays
// open, and locked, until it has its final name.
Finished finish(Output& out, const LockedInput& in, const JobOptions& options) {
  if (options.input_goes_away() && platform::sync(out.temp.fd) != 0) return Finished::failed;
  // The dates are the input's, as file tools keep them; a file system that
  // cannot take them still gets the content, which is what the run is for.
  platform::set_times(out.temp.fd, in.before.accessed, in.before.modified);
  switch (platform::give_access(out.temp.fd, in.before, access_of(in), options.replace_inputs)) {
    case platform::AccessGiven::given: break;
    case platform::AccessGiven::owner_failed: return Finished::failed;
    case platform::AccessGiven::mode_failed: return Finished::mode_failed;
  }
  return Finished::done;
}

enum class Named { named, failed, refused };

// In "Cod" the complete output takes its name, replacing an earlier one in
// one step; with /m that name must be on the disk, and lead to the output,
// before the input goes. `fresh`: "Cod" is one this run created, whose
// earlier outputs (if any) were not looked at before the conversion. Anything
// but `named` removes it (unless another file took its place).
Named name_in_folder(Output& out, const std::string& name, const LockedInput& in, bool fresh,
                     const JobOptions& options) {
  // From here an interrupt leaves the output alone: it is complete.
  platform::clear_partial_output();
  const platform::Directory& folder = *out.folder;
  // In a "Cod" this run made, a name can be taken only by a file listed twice:
  // naming that replaces nothing then almost always succeeds at once, and
  // only a name found there is looked at.
  std::error_code renamed = platform::give_final_name(folder, out.temp, name, !fresh);
  if (fresh && platform::name_taken(renamed)) {
    if (!earlier_output_may_go(folder, name, in.before)) {
      discard(out);
      return Named::refused;
    }
    renamed = platform::give_final_name(folder, out.temp, name, true);
  }
  if (renamed) {
    discard(out);
    return Named::failed;
  }
  out.owned = false;
  // The input goes only while its copy is under the name: a file put there
  // at once is not the copy (and not this job's to remove).
  if (options.input_goes_away() && leads_to(folder, name, out.id) != Leads::there) {
    out.temp.fd = platform::Fd();
    return Named::failed;
  }
  // Linked into place, a file is closed only now; a failing close takes it
  // away again, as it would have kept it from its name.
  if (out.temp.fd.close() != 0) {
    platform::remove_entry(folder, name);
    return Named::failed;
  }
  return !options.input_goes_away() || platform::sync(folder) == 0 ? Named::named : Named::failed;
}

// The removal steps of one file, from the moment its complete output is about
// to take its final name until they are done: a signal meanwhile is acted on
// only at their end, once the report so far is out.
class RemovalSteps {
 public:
  explicit RemovalSteps(Console& console) : console_(console) {}
  ~RemovalSteps() {
    if (hold_) console_.flush();
  }
  RemovalSteps(const RemovalSteps&) = delete;
  RemovalSteps& operator=(const RemovalSteps&) = delete;
  void begin() { hold_.emplace(); }

 private:
  Console& console_;
  std::optional<platform::HoldInterrupts> hold_;
};

// Redirected, a small file's outcome follows its label within microseconds,
// so the label may wait in the buffer with the lines before it: a run over
// many small files then writes its report in a few large pieces. Anything
// that can take long (a conversion of more than a mebibyte, the syncs and
// the wipe of an input that goes) or that a user watches shows its label
// first.
bool label_must_show_now(std::uint64_t input_size, const JobOptions& options,
                         const Console& console) {
  constexpr std::uint64_t quick_conversion = 1 << 20;
  return console.on_terminal() || options.input_goes_away() || input_size > quick_conversion;
}

enum class Created { created, no_free_name, failed };

// With /o the output is born beside the input before its label: when every
// temporary name is taken, that is reported instead of the label.
Created create_beside(Output& out, const FileEntry& entry) {
  const std::error_code error = create_output(out, entry.directory->handle, entry.name);
  if (!error) return Created::created;
  return platform::name_taken(error) ? Created::no_free_name : Created::failed;
}

// In "Cod" an earlier output is refused before the output is made, except in
// a "Cod" this run created, where only the output's rename looks at one.
Created create_in_folder(Output& out, const platform::Directory& folder, const FileEntry& entry,
                         const LockedInput& in) {
  if (!entry.directory->output_made_by_run && !earlier_output_may_go(folder, entry.name, in.before))
    return Created::failed;
  return create_output(out, folder, entry.name) ? Created::failed : Created::created;
}

// The conversion itself, its percentage shown on a terminal.
cipher::ConversionResult convert_into(Output& out, const LockedInput& in,
                                      cipher::Converter& converter, int label_width,
                                      Console& console) {
  DescriptorSource from_file(in.fd, in.before.size);
  std::optional<ContentsSource> from_memory;
  if (in.contents) from_memory.emplace(*in.contents);
  cipher::ByteSource& source =
      from_memory ? static_cast<cipher::ByteSource&>(*from_memory) : from_file;
  DescriptorSink sink(out.temp.fd);
  ProgressDisplay progress(console, in.before.size, label_width);
  const cipher::ConversionResult c = converter.convert(source, sink, progress.callback());
  progress.finish();
  return c;
}

// What became of the output, from its conversion to its final name.
enum class Produced { done, failed, mode_failed, refused };

// The conversion, the input checked unchanged (bytes written to it meanwhile
// are in neither file unless caught here), the output finished and, in "Cod",
// named. Anything but `done` has removed the output.
Produced produce(Output& out, const LockedInput& in, const FileEntry& entry,
                 cipher::Converter& converter, int label_width, const JobOptions& options,
                 Console& console, RemovalSteps& steps) {
  const cipher::ConversionResult c = convert_into(out, in, converter, label_width, console);
  const Finished f =
      c.ok && unchanged(in, c.bytes_read) ? finish(out, in, options) : Finished::failed;
  if (f != Finished::done) discard(out);
  if (f == Finished::failed) return Produced::failed;
  if (f == Finished::mode_failed) return Produced::mode_failed;
  if (options.input_goes_away()) steps.begin();
  if (options.replace_inputs) return Produced::done;
  switch (name_in_folder(out, entry.name, in, entry.directory->output_made_by_run, options)) {
    case Named::named: return Produced::done;
    case Named::failed: return Produced::failed;
    // An earlier output found only now is refused as it would have been before.
    case Named::refused: return Produced::refused;
  }
  return Produced::failed;
}

// The outcome on the label's line; true when the output is complete.
bool report_produced(Produced p, const LockedInput& in, const Output& out, Console& console) {
  if (p == Produced::refused) {
    console.error_cannot_open_file(out.shown_path);
    return false;
  }
  console.outcome(p == Produced::done);
  if (p == Produced::mode_failed)
    console.cannot_set_mode(platform::legacy_mode_word(in.before), out.shown_path);
  return p == Produced::done;
}

// The path texts show for the output: its final one in "Cod"; with /o one
// born without a name is shown under the input's, which it will take.
std::string shown_output_path(const FileEntry& entry, const Output& out, Created created,
                              const JobOptions& options) {
  if (!options.replace_inputs) return output_path_in_folder(entry.path);
  if (created == Created::created && out.temp.named())
    return path_beside(entry.path, out.temp.name);
  return entry.path;
}

// The CLEAN line's outcome when nothing was wiped.
void report_not_wiped(WipeCheck check, Console& console) {
  if (check == WipeCheck::shared || check == WipeCheck::changed)
    console.error();
  else
    console.error_cannot_open_wiped_file();
}

// What the removal steps leave for the run's later entries: the input's name
// is taken once it is gone (or freed), and with /o the output then has it (or
// keeps its temporary one).
void note_name_taken(NameTaken taken, const Output& out, const JobOptions& options,
                     JobTraces& traces) {
  if (taken != NameTaken::gone && taken != NameTaken::freed) return;
  traces.input_name_taken = true;
  if (options.replace_inputs) traces.named_output = out.id;
}

// With /m or /o, the output complete: the input's name goes, then its bytes,
// then with /o the output settles under the input's name.
JobEnd remove_or_replace_input(const FileEntry& entry, const LockedInput& in, Output& out,
                               const JobOptions& options, Console& console, JobTraces& traces) {
  // The output is complete: from here no interrupt removes it.
  platform::clear_partial_output();
  console.clean_label(entry.path);
  // The steps may take long: the label shows first.
  console.flush();
  const NameRemoval removal = take_input_name(entry, in, out, options);
  note_name_taken(removal.taken, out, options, traces);
  if (removal.taken != NameTaken::gone && removal.taken != NameTaken::freed) {
    report_not_wiped(removal.taken == NameTaken::changed ? WipeCheck::changed : removal.check,
                     console);
    console.delete_label(entry.path);
    console.error();
    return JobEnd::failed;
  }
  if (removal.check == WipeCheck::may_wipe)
    console.outcome(wipe_unnamed(in) == Wiped::all);
  else
    report_not_wiped(removal.check, console);
  console.delete_label(entry.path);
  console.ok();
  if (!options.replace_inputs) return JobEnd::converted;
  console.rename_label(out.shown_path, entry.path);
  const bool settled = settle_replacement(entry.directory->handle, out, removal.taken);
  console.outcome(settled);
  return settled ? JobEnd::converted : JobEnd::failed;
}

}  // namespace

JobOutcome convert_one_file(const FileEntry& entry, OpenedInput opened, const JobOptions& options,
                            cipher::Converter& converter, Console& console) {
  // Declared first, ended last: the output is settled before a signal held
  // back during the removal steps is acted on.
  RemovalSteps steps(console);
  const LockedInput* const in = std::get_if<LockedInput>(&opened);
  const ChosenFolder folder =
      choose_output_folder(*entry.directory, entry.directory->handle, options);
  if (folder.state == FolderState::failed) {
    console.error_cannot_open_dir(output_folder_path(entry.path));
    return JobEnd::failed;
  }
  Output out;
  Created created = Created::failed;
  if (options.replace_inputs && in) created = create_beside(out, entry);
  if (created == Created::no_free_name) {
    console.error_no_temporary_name(entry.path);
    return JobEnd::failed;
  }
  out.shown_path = shown_output_path(entry, out, created, options);
  const int label_width = console.conversion_label(options.direction, entry.path);
  if (!in) {
    console.error_cannot_open_file(entry.path);
    return JobEnd::failed;
  }
  if (label_must_show_now(in->before.size, options, console)) console.flush();
  if (!options.replace_inputs && folder.state == FolderState::ready)
    created = create_in_folder(out, *folder.dir, entry, *in);
  if (created != Created::created) {
    console.error_cannot_open_file(out.shown_path);
    return JobEnd::failed;
  }
  const Produced produced =
      produce(out, *in, entry, converter, label_width, options, console, steps);
  JobOutcome outcome = JobEnd::failed;
  // In "Cod" a produced output has its final name.
  if (produced == Produced::done && !options.replace_inputs) outcome.traces.named_output = out.id;
  if (!report_produced(produced, *in, out, console)) return outcome;
  outcome.end = JobEnd::converted;
  if (!options.input_goes_away()) return outcome;
  outcome.end = remove_or_replace_input(entry, *in, out, options, console, outcome.traces);
  return outcome;
}

JobEnd convert_one_file(const FileEntry& entry, const JobOptions& options,
                        cipher::Converter& converter, Console& console) {
  return convert_one_file(
             entry, open_and_lock(entry.directory->handle, entry.name, options.input_goes_away()),
             options, converter, console)
      .end;
}

}  // namespace files
