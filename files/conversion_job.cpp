#include "files/conversion_job.h"

#include <errno.h>

#include <optional>
#include <string>

#include "files/descriptor_streams.h"
#include "files/locked_input.h"
#include "files/output_name.h"
#include "files/progress.h"
#include "files/read_ahead.h"
#include "files/wipe.h"
#include "platform/directory_entries.h"
#include "platform/interrupts.h"

namespace files {

namespace {

// The output of one job, born in the folder where it goes: without a name
// where the system allows, else under a temporary one.
struct Output {
  const platform::Directory* folder = nullptr;
  platform::TemporaryFile temp;
  std::string shown_path;  // what texts name: its final path in "Cod", the temporary one with /o
};

// Creating the file and registering it for an interrupt are one step, so that
// an interrupt removes only a file this job created. A file without a name
// needs no registration: the process's end takes it along. `named`: the
// output must have a temporary name from the start (/o prints it).
platform::TemporaryFile create_registered(const platform::Directory& folder,
                                          const std::string& base, bool named) {
  platform::HoldInterrupts hold;
  platform::TemporaryFile t = named ? platform::create_temporary_file(folder, base)
                                    : platform::create_output_file(folder, base);
  if (t.fd && t.named()) platform::set_partial_output(folder, t.name);
  return t;
}

void discard(Output& out) {
  platform::clear_partial_output();
  out.temp.fd = platform::Fd();
  if (out.temp.named()) platform::remove_entry(*out.folder, out.temp.name);
}

// An earlier output that is read-only, no regular file or the input itself
// (through another name) is kept as it is.
bool earlier_output_may_go(const platform::Directory& folder, const std::string& name,
                           const platform::FileStatus& input) {
  const std::optional<platform::FileStatus> st =
      platform::status_without_following_links(folder, name);
  if (!st) return errno == ENOENT;
  return st->kind == platform::FileKind::regular && !st->read_only() && !(st->id == input.id);
}

enum class Finished { done, failed, mode_failed };

// The output complete: on the disk where the input will go, with the input's
// dates, and letting nobody reach it who could not reach the input.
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
  // A file without a name stays open until it is linked into place.
  return !out.temp.named() || out.temp.fd.close() == 0 ? Finished::done : Finished::failed;
}

enum class Named { named, failed, refused };

// In "Cod" the complete output takes its name, replacing an earlier one in
// one step; with /m that name must be on the disk before the input goes.
// `fresh`: "Cod" is one this run created, whose earlier outputs (if any) were
// not looked at before the conversion. Anything but `named` removes it.
Named name_in_folder(Output& out, const std::string& name, const LockedInput& in, bool fresh,
                     const JobOptions& options) {
  // From here an interrupt leaves the output alone: it is complete.
  platform::clear_partial_output();
  const platform::Directory& folder = *out.folder;
  // In a "Cod" this run made, a name can be taken only by a file listed twice:
  // naming that replaces nothing then almost always succeeds at once, and
  // only a name found there is looked at.
  int renamed = platform::give_final_name(folder, out.temp, name, !fresh);
  if (fresh && renamed != 0 && errno == EEXIST) {
    if (!earlier_output_may_go(folder, name, in.before)) {
      discard(out);
      return Named::refused;
    }
    renamed = platform::give_final_name(folder, out.temp, name, true);
  }
  // Linked into place, a file is closed only now; a failing close takes it
  // away again, as it would have kept it from its name.
  if (renamed == 0 && out.temp.fd && out.temp.fd.close() != 0) {
    platform::remove_entry(folder, name);
    renamed = -1;
  }
  if (renamed != 0) {
    discard(out);
    return Named::failed;
  }
  return !options.input_goes_away() || platform::sync(folder) == 0 ? Named::named : Named::failed;
}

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
             const JobOptions& options, Console& console) {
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

// Deletes the input once it is wiped, unless it changed meanwhile: bytes
// another program appended must not go with it.
bool delete_input(const FileEntry& entry, const LockedInput& in, Wiped wiped, Console& console) {
  console.delete_label(entry.path);
  const std::optional<platform::FileStatus> now = platform::status_of_open_file(in.fd);
  const bool wrote = wiped == Wiped::all || wiped == Wiped::partly;
  // A change the wipe saw (or could not rule out) keeps the input, whatever
  // a second look says.
  bool ok = wiped != Wiped::input_changed && now &&
            (wrote ? now->size == in.before.size : platform::unchanged_since(in.before, *now));
  ok = ok && platform::remove_unless_read_only(entry.directory->handle, entry.name, in.before.id) ==
                 platform::Removal::removed;
  console.outcome(ok);
  return ok;
}

bool replace_input(const FileEntry& entry, const Output& out, Console& console) {
  const platform::Directory& dir = entry.directory->handle;
  console.rename_label(out.shown_path, entry.path);
  const bool ok =
      platform::rename_no_replace(dir, out.temp.name, entry.name) == 0 && platform::sync(dir) == 0;
  console.outcome(ok);
  return ok;
}

int remove_input(const FileEntry& entry, const LockedInput& in, Output& out,
                 const JobOptions& options, Console& console) {
  // With /o the output is complete and the input about to change: from now on
  // the temporary file may be the only copy of the data.
  platform::clear_partial_output();
  const Wiped wiped = wipe_file(in, entry.path, console);
  if (wiped == Wiped::input_changed && options.replace_inputs) discard(out);
  if (!delete_input(entry, in, wiped, console)) return -1;
  if (!options.replace_inputs) return 0;
  return replace_input(entry, out, console) ? 0 : -1;
}

}  // namespace

int convert_one_file(const FileEntry& entry, std::optional<LockedInput> in,
                     const JobOptions& options, cipher::Converter& converter, Console& console,
                     const cipher::ProgressCallback& watcher) {
  const platform::Directory& dir = entry.directory->handle;
  Output out;
  out.folder = choose_output_path(*entry.directory, dir, entry.path, options, console);
  if (!out.folder) return -1;
  if (options.replace_inputs) {
    out.temp = create_registered(dir, entry.name, true);
    if (!out.temp.fd && errno == EEXIST) {
      console.error_no_temporary_name(entry.path);
      return -1;
    }
    out.shown_path = path_beside(entry.path, out.temp.name);
  } else {
    out.shown_path = output_path_in_folder(entry.path);
  }
  const int label_width = console.conversion_label(options.direction, entry.path);
  if (!in) {
    if (out.temp.fd) discard(out);
    console.error_cannot_open_file(entry.path);
    return -1;
  }
  if (label_must_show_now(in->before.size, options, console)) console.flush();
  // In a "Cod" this run created, an earlier output is looked at only if the
  // output's rename finds one.
  if (!options.replace_inputs && *out.folder &&
      (entry.directory->output_made_by_run ||
       earlier_output_may_go(*out.folder, entry.name, in->before)))
    out.temp = create_registered(*out.folder, entry.name, false);
  if (!out.temp.fd) {
    console.error_cannot_open_file(out.shown_path);
    return -1;
  }
  if (!produce(out, *in, entry, {converter, watcher, label_width}, options, console)) return -1;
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
