#include "files/job/conversion.h"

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
Finished finish(PendingOutput& out, const LockedInput& in, const Placement& placement) {
  // The dates are the input's, as file tools keep them; a file system that
  // cannot take them still gets the content, which is what the run is for.
  (void)platform::set_times(out.fd(), in.before.accessed, in.before.modified);
  const platform::NewFile made{out.fd(), out.made(),
                               platform::folder_gives_access_list(*out.folder())};
  switch (placement.give_access(made, in)) {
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
bool label_must_show_now(std::uint64_t input_size, const Fate& fate, const Console& console) {
  return console.on_terminal() || fate.slow_commit() || takes_long(input_size);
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

// What an output is produced from: the locked input, converted with the
// run's converter, the output finished as its placement asks.
struct Production {
  const LockedInput& in;
  const Placement& placement;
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
      c.ok && unchanged(in, c.bytes_read) ? finish(out, in, from.placement) : Finished::failed;
  if (f == Finished::done) return Produced::converted;
  const bool no_room = platform::no_space(sink.error());
  out.discard();
  p.console->error();
  if (f == Finished::mode_failed)
    p.console->cannot_set_mode(platform::legacy_mode_word(in.before), out.shown_path());
  return no_room ? Produced::no_room : Produced::failed;
}

}  // namespace

OutputMade make_output(PendingFile& p, const OpenedInput& opened, const JobModes& modes) {
  const FileEntry& entry = p.entry;
  const LockedInput* const in = std::get_if<LockedInput>(&opened);
  Console& console = *p.console;
  const Placement& placement = modes.placement;
  const ChosenFolder folder = placement.folder(*entry.directory);
  if (folder.state == FolderState::failed) {
    console.error_cannot_open_dir(output_folder_path(entry.path));
    return OutputMade::failed;
  }
  PendingOutput& out = p.out;
  Created created = in ? placement.born_before_label(out, entry, *in) : Created::failed;
  if (created == Created::no_free_name) {
    console.error_no_temporary_name(entry.path);
    return OutputMade::failed;
  }
  out.show_as(placement.shown_path(entry, out, created));
  p.label_width = console.conversion_label(modes.direction, entry.path);
  if (!in) {
    console.error_cannot_open_file(entry.path);
    return OutputMade::failed;
  }
  if (p.alone && label_must_show_now(in->before.size, modes.fate, console)) console.flush();
  if (folder.state == FolderState::ready)
    created = placement.born_after_label(out, *folder.dir, entry, *in, created);
  if (created != Created::created) {
    console.error_cannot_open_file(out.shown_path());
    return created == Created::no_space ? OutputMade::no_room : OutputMade::failed;
  }
  // An output under a temporary name that outlives the process is the one an
  // interrupt removes: it cannot wait for others.
  return out.outlives_process() ? OutputMade::outlives_process : OutputMade::unnamed;
}

Produced produce_output(PendingFile& p, OpenedInput& opened, const JobModes& modes,
                        cipher::Converter& converter) {
  LockedInput& in = std::get<LockedInput>(opened);
  if (const Produced produced = produce(p, {in, modes.placement, converter});
      produced != Produced::converted)
    return produced;
  p.in.emplace(std::move(in));
  // What waits holds no bytes, and of the input only what its commit needs.
  p.in->contents.reset();
  modes.fate.keep_for_commit(*p.in);
  p.converted = true;
  return Produced::converted;
}

}  // namespace files
