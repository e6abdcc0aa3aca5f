#include "files/job/convert_pending.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "files/job/pending_file.h"
#include "files/output/descriptor_streams.h"
#include "files/output/output_place.h"
#include "files/output/pending_output.h"
#include "files/report/progress.h"
#include "files/turn/locked_input.h"
#include "files/turn/read_ahead.h"
#include "platform/directory_entries.h"
#include "platform/errors.h"
#include "platform/interrupts.h"

namespace files {

bool earlier_output_may_go(const platform::Directory& folder, const std::string& name,
                           const platform::FileStatus& input) {
  const platform::Result<platform::FileStatus> st =
      platform::status_without_following_links(folder, name);
  if (!st) return platform::not_found(st.error());
  return st->kind == platform::FileKind::regular && !st->read_only() && !(st->id == input.id);
}

namespace {

// More than this takes long enough to convert that its label must show at
// once, and its output is made durable by itself, as a copy with dd's
// conv=fdatasync would be.
constexpr std::uint64_t quick_conversion = 1 << 20;

}  // namespace

bool takes_long(std::uint64_t input_size) { return input_size > quick_conversion; }

namespace {

enum class Finished { done, failed, mode_failed };

// The output complete, with the input's dates, and letting nobody reach it
// who could not reach the input. It stays open, and locked, until it has its
// final name; its sync is the batch's.
Finished finish(PendingOutput& out, const LockedInput& in, const JobOptions& options) {
  // The dates are the input's, as file tools keep them; a file system that
  // cannot take them still gets the content, which is what the run is for.
  (void)platform::set_times(out.fd(), in.before.accessed, in.before.modified);
  const platform::NewFile made{out.fd(), out.made(),
                               platform::folder_gives_access_list(*out.folder())};
  switch (
      platform::give_access(made, in.before, access_of(in), options.fate == InputFate::replaced)) {
    case platform::AccessGiven::given: break;
    case platform::AccessGiven::owner_failed: return Finished::failed;
    case platform::AccessGiven::mode_failed: return Finished::mode_failed;
  }
  return Finished::done;
}

// Redirected, a small file's outcome may wait in the buffer with the lines
// before it: a run over many small files then writes its report in a few
// large pieces. A file that goes on its own and can take long (a conversion
// of more than a mebibyte, the syncs and the wipe of an input that goes) or
// that a user watches shows its label first.
bool label_must_show_now(std::uint64_t input_size, const JobOptions& options,
                         const Console& console) {
  return console.on_terminal() || options.input_goes_away() || takes_long(input_size);
}

enum class Created { created, no_free_name, no_space, failed };

Created created_or_why_not(const std::error_code& error) {
  if (!error) return Created::created;
  if (platform::name_taken(error)) return Created::no_free_name;
  return platform::no_space(error) ? Created::no_space : Created::failed;
}

// With /o the output is born beside the input before its label: when every
// temporary name is taken, that is reported instead of the label.
Created create_beside(PendingOutput& out, const FileEntry& entry, const LockedInput& in) {
  return created_or_why_not(out.create(entry.directory->handle, entry.name, in.before.permissions));
}

// In "Cod" an earlier output is refused before the output is made, except in
// a "Cod" this run created, where only the output's naming looks at one.
Created create_in_folder(PendingOutput& out, const platform::Directory& folder,
                         const FileEntry& entry, const LockedInput& in) {
  if (!entry.directory->output_folder.made_by_run() &&
      !earlier_output_may_go(folder, entry.name, in.before))
    return Created::failed;
  const Created created = created_or_why_not(out.create(folder, entry.name, in.before.permissions));
  return created == Created::no_free_name ? Created::failed : created;
}

// The conversion itself, its percentage shown on a terminal.
cipher::ConversionResult convert_into(DescriptorSink& sink, const LockedInput& in,
                                      cipher::Converter& converter, int label_width,
                                      Console& console) {
  DescriptorSource from_file(in.fd, in.before.size);
  std::optional<ContentsSource> from_memory;
  if (in.contents) from_memory.emplace(*in.contents);
  cipher::ByteSource& source =
      from_memory ? static_cast<cipher::ByteSource&>(*from_memory) : from_file;
  ProgressDisplay progress(console, in.before.size, label_width);
  const cipher::ConversionResult c = converter.convert(source, sink, progress.callback());
  progress.finish();
  return c;
}

// The path texts show for the output: its final one in "Cod"; with /o one
// born without a name is shown under the input's, which it will take.
std::string shown_output_path(const FileEntry& entry, const PendingOutput& out, Created created,
                              const JobOptions& options) {
  if (options.destination != Destination::in_place) return output_path_in_folder(entry.path);
  if (created == Created::created && out.has_name()) return path_beside(entry.path, out.name());
  return entry.path;
}

// What an output is produced from: the locked input, converted with the
// run's converter as the options ask.
struct Production {
  const LockedInput& in;
  const JobOptions& options;
  cipher::Converter& converter;
};

// The conversion, the input checked unchanged (bytes written to it meanwhile
// are in neither file unless caught here) and the output finished; with the
// line complete and the output removed when any of it failed.
Produced produce(PendingFile& p, const Production& from) {
  PendingOutput& out = p.out;
  const LockedInput& in = from.in;
  DescriptorSink sink(out.fd());
  const cipher::ConversionResult c =
      convert_into(sink, in, from.converter, p.label_width, *p.console);
  const Finished f =
      c.ok && unchanged(in, c.bytes_read) ? finish(out, in, from.options) : Finished::failed;
  if (f == Finished::done) return Produced::converted;
  const bool no_room = platform::no_space(sink.error());
  out.discard();
  p.console->error();
  if (f == Finished::mode_failed)
    p.console->cannot_set_mode(platform::legacy_mode_word(in.before), out.shown_path());
  return no_room ? Produced::no_room : Produced::failed;
}

}  // namespace

OutputMade make_output(PendingFile& p, const OpenedInput& opened, const JobOptions& options) {
  const FileEntry& entry = p.entry;
  const LockedInput* const in = std::get_if<LockedInput>(&opened);
  Console& console = *p.console;
  const ChosenFolder folder =
      choose_output_folder(entry.directory->output_folder, entry.directory->handle, options);
  if (folder.state == FolderState::failed) {
    console.error_cannot_open_dir(output_folder_path(entry.path));
    return OutputMade::failed;
  }
  PendingOutput& out = p.out;
  Created created = Created::failed;
  if (options.destination == Destination::in_place && in) created = create_beside(out, entry, *in);
  if (created == Created::no_free_name) {
    console.error_no_temporary_name(entry.path);
    return OutputMade::failed;
  }
  out.show_as(shown_output_path(entry, out, created, options));
  p.label_width = console.conversion_label(options.direction, entry.path);
  if (!in) {
    console.error_cannot_open_file(entry.path);
    return OutputMade::failed;
  }
  if (p.alone && label_must_show_now(in->before.size, options, console)) console.flush();
  if (options.destination != Destination::in_place && folder.state == FolderState::ready)
    created = create_in_folder(out, *folder.dir, entry, *in);
  if (created != Created::created) {
    console.error_cannot_open_file(out.shown_path());
    return created == Created::no_space ? OutputMade::no_room : OutputMade::failed;
  }
  // An output under a temporary name that outlives the process is the one an
  // interrupt removes: it cannot wait for others.
  return out.outlives_process() ? OutputMade::outlives_process : OutputMade::unnamed;
}

Produced produce_output(PendingFile& p, OpenedInput& opened, const JobOptions& options,
                        cipher::Converter& converter) {
  LockedInput& in = std::get<LockedInput>(opened);
  if (const Produced produced = produce(p, {in, options, converter});
      produced != Produced::converted)
    return produced;
  p.in.emplace(std::move(in));
  // What waits holds no bytes, and in a run that keeps its inputs no input:
  // the output is complete, the input no longer needed.
  p.in->contents.reset();
  if (!options.input_goes_away()) p.in->fd = platform::Fd();
  p.converted = true;
  return Produced::converted;
}

}  // namespace files
