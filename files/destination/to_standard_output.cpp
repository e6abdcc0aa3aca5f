#include "files/destination/to_standard_output.h"

#include <system_error>
#include <utility>
#include <variant>

#include "platform/errors.h"
#include "platform/standard_streams.h"

namespace files {

bool OutputSink::write(const unsigned char* data, std::size_t size) {
  if (sink_.write(data, size)) return true;
  failed_ = true;
  reader_gone_ = platform::reader_gone(sink_.error());
  return false;
}

bool ToStandardOutput::can_take_stream(const platform::StandardDescriptors& standard) {
  return !standard.was_closed(1);
}

std::unique_ptr<ToStandardOutput> ToStandardOutput::open(cipher::Converter& converter) {
  platform::Fd out = platform::standard_output();
  if (!out) return nullptr;
  return std::make_unique<ToStandardOutput>(converter, std::move(out));
}

ToStandardOutput::ToStandardOutput(cipher::Converter& converter, platform::Fd out)
    : converter_(converter), out_(std::move(out)), sink_(out_), in_(platform::standard_input()) {
  const platform::Result<platform::FileStatus> st = platform::status_of_open_file(out_);
  if (st && st->kind == platform::FileKind::regular) output_file_ = st->id;
}

Turn ToStandardOutput::listed(bool complete, std::span<const FileList* const>) {
  // A mask that matched nothing is a file missing from the stream.
  failed_ = errors_.write_out();
  return complete ? Turn::go_on : Turn::end_run;
}

void ToStandardOutput::work_in(const std::shared_ptr<ListedDirectory>& dir) {
  // Few descriptors stay open: only the directory whose file is in hand.
  if (current_ && current_ != dir) put_aside(*current_);
  current_ = dir;
}

Turn ToStandardOutput::take(const FileEntry& entry, EntryAtTurn at_turn) {
  return after(stream(entry, at_turn));
}

Turn ToStandardOutput::take_standard_input(const std::string& shown_as) {
  // A standard input closed when the run began cannot be read either.
  if (!in_) {
    cannot_open(shown_as);
    return after(Streamed::failed);
  }
  const platform::Result<platform::FileStatus> st = platform::status_of_open_file(in_);
  if (!st || is_output(*st)) {
    cannot_open(shown_as);
    return after(Streamed::failed);
  }
  // Its size says nothing: a pipe has none, and a file may be read from the
  // middle.
  DescriptorSource source(in_, 0);
  return after(convert(source, shown_as, nullptr));
}

// Where a plain run's rules are about its files on the disk, the stream's is
// about the bytes asked for: every listed file that is not in it, whatever
// the reason, is one failure, told on standard error, and the others still
// follow.
ToStandardOutput::Streamed ToStandardOutput::stream(const FileEntry& entry, EntryAtTurn& at_turn) {
  if (std::holds_alternative<PassedOver>(at_turn)) return Streamed::passed_over;
  // A file that vanished before its turn is missing from the stream; the
  // files after it are not.
  if (std::holds_alternative<AttributesUnreadable>(at_turn)) {
    errors_.console().cannot_read_attributes(entry.path);
    return Streamed::failed;
  }
  // A FIFO or device listed is a file the stream lacks: it fails the run.
  if (std::holds_alternative<WrongType>(at_turn)) {
    errors_.console().wrong_file_type(entry.path);
    return Streamed::failed;
  }
  LockedInput* const in = std::get_if<LockedInput>(&std::get<OpenedInput>(at_turn));
  if (!in || is_output(in->before)) {
    cannot_open(entry.path);
    return Streamed::failed;
  }
  DescriptorSource source(in->fd, in->before.size);
  return convert(source, entry.path, in);
}

ToStandardOutput::Streamed ToStandardOutput::convert(DescriptorSource& source,
                                                     const std::string& path,
                                                     const LockedInput* file) {
  const cipher::ConversionResult c = converter_.convert(source, sink_);
  // A reader that has gone wants nothing more, not even a reason.
  if (sink_.reader_gone()) return Streamed::output_lost;
  if (c.ok && (!file || unchanged(*file, c.bytes_read))) return Streamed::converted;
  Console& errors = errors_.console();
  errors.conversion_label(converter_.direction(), path);
  // Why, where the system said: the write that failed, else the read. An
  // input that changed while it was read has no such reason.
  const std::error_code& why = sink_.failed() ? sink_.error() : source.error();
  errors.error_because(c.ok ? std::string() : platform::reason_text(why));
  return sink_.failed() ? Streamed::output_lost : Streamed::failed;
}

void ToStandardOutput::cannot_open(const std::string& path) {
  errors_.console().conversion_label(converter_.direction(), path);
  errors_.console().error_cannot_open_file(path);
}

Turn ToStandardOutput::after(Streamed s) {
  errors_.write_out();
  failed_ = failed_ || s == Streamed::failed;
  return s == Streamed::output_lost ? Turn::end_run : Turn::go_on;
}

}  // namespace files
