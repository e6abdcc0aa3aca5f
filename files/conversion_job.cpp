#include "files/conversion_job.h"

#include <optional>
#include <string>

#include "files/descriptor_streams.h"
#include "files/job_output.h"
#include "files/locked_input.h"
#include "files/output_name.h"
#include "files/progress.h"
#include "files/read_ahead.h"
#include "files/removal_steps.h"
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
  if (options.input_goes_away() && !leads_to(folder, name, out.id)) {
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
// that can take long (a conversion of more than a chunk, the syncs and the
// wipe of an input that goes) or that a user watches shows its label first.
bool label_must_show_now(std::uint64_t input_size, const JobOptions& options,
                         const Console& console) {
  constexpr std::uint64_t quick_conversion = 1 << 20;  // one chunk of the converter
  return console.on_terminal() || options.input_goes_away() || input_size > quick_conversion;
}

// What one file's conversion needs besides its input and output.
struct Conversion {
  cipher::Converter& converter;
  const cipher::ProgressCallback& watcher;
  int label_width;
};

// The conversion and everything its line's outcome reports on.
bool produce(Output& out, const LockedInput& in, const FileEntry& entry, const Conversion& how,
             const JobOptions& options, Console& console, RemovalSteps& steps) {
  DescriptorSource from_file(in.fd, in.before.size);
  std::optional<ContentsSource> from_memory;
  if (in.contents) from_memory.emplace(*in.contents);
  cipher::ByteSource& source =
      from_memory ? static_cast<cipher::ByteSource&>(*from_memory) : from_file;
  DescriptorSink sink(out.temp.fd);
  ProgressDisplay progress(console, in.before.size, how.label_width, how.watcher);
  const cipher::ConversionResult c = how.converter.convert(source, sink, progress.callback());
  progress.finish();
  // Bytes written to the input meanwhile are in neither file unless caught here.
  Finished f = c.ok && unchanged(in, c.bytes_read) ? finish(out, in, options) : Finished::failed;
  if (f != Finished::done) discard(out);
  if (f == Finished::done && options.input_goes_away()) steps.begin();
  if (f == Finished::done && !options.replace_inputs) {
    const Named n =
        name_in_folder(out, entry.name, in, entry.directory->output_made_by_run, options);
    // An earlier output found only now is refused as it would have been before.
    if (n == Named::refused) {
      console.error_cannot_open_file(out.shown_path);
      return false;
    }
    if (n == Named::failed) f = Finished::failed;
  }
  console.outcome(f == Finished::done);
  if (f == Finished::mode_failed)
    console.cannot_set_mode(platform::legacy_mode_word(in.before), out.shown_path);
  return f == Finished::done;
}

}  // namespace

int convert_one_file(const FileEntry& entry, std::optional<LockedInput> in,
                     const JobOptions& options, cipher::Converter& converter, Console& console,
                     const cipher::ProgressCallback& watcher) {
  const platform::Directory& dir = entry.directory->handle;
  // Declared first, ended last: the output is settled before a signal held
  // back during the removal steps is acted on.
  RemovalSteps steps(console);
  Output out;
  const platform::Directory* folder =
      choose_output_path(*entry.directory, dir, entry.path, options, console);
  if (!folder) return -1;
  out.folder = folder;
  // An output born without a name is shown under the name it will take.
  bool created = false;
  if (options.replace_inputs) {
    const std::error_code error = create_output(out, dir, entry.name);
    created = !error;
    if (platform::name_taken(error)) {
      console.error_no_temporary_name(entry.path);
      return -1;
    }
    out.shown_path = out.temp.named() && created ? path_beside(entry.path, out.temp.name)
                                                 : entry.path;
  } else {
    out.shown_path = output_path_in_folder(entry.path);
  }
  const int label_width = console.conversion_label(options.direction, entry.path);
  if (!in) {
    discard(out);
    console.error_cannot_open_file(entry.path);
    return -1;
  }
  if (label_must_show_now(in->before.size, options, console)) console.flush();
  // In a "Cod" this run created, an earlier output is looked at only if the
  // output's rename finds one.
  if (!options.replace_inputs && *out.folder &&
      (entry.directory->output_made_by_run ||
       earlier_output_may_go(*out.folder, entry.name, in->before)))
    created = !create_output(out, *out.folder, entry.name);
  if (!created) {
    console.error_cannot_open_file(out.shown_path);
    return -1;
  }
  if (!produce(out, *in, entry, {converter, watcher, label_width}, options, console, steps))
    return -1;
  if (!options.input_goes_away()) return 0;
  return remove_input(entry, *in, out, options, console);
}

int convert_one_file(const FileEntry& entry, const JobOptions& options,
                     cipher::Converter& converter, Console& console,
                     const cipher::ProgressCallback& watcher) {
  return convert_one_file(
      entry, open_locked_input(entry.directory->handle, entry.name, options.input_goes_away()),
      options, converter, console, watcher);
}

}  // namespace files
