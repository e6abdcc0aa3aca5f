#include "cli/to_standard_output.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "files/descriptor_streams.h"
#include "files/file_list.h"
#include "files/locked_input.h"
#include "files/report/console.h"
#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/standard_streams.h"

namespace cli {

namespace {

// The failures, gathered a line at a time and then written to standard error
// in one piece, so that a line never reaches it in parts.
class ErrorLines {
 public:
  ErrorLines() : console_(&pending_) {}
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;

  files::Console& console() { return console_; }
  // Writes out what was gathered; true when there was anything.
  bool write_out() {
    if (pending_.empty()) return false;
    // Where the error output itself fails there is nobody left to tell; the
    // exit code still says it.
    static_cast<void>(std::fwrite(pending_.data(), 1, pending_.size(), stderr));
    pending_.clear();
    return true;
  }

 private:
  std::string pending_;
  files::Console console_;
};

// Standard output as the conversion's end, remembering how a write failed.
class OutputSink : public cipher::ByteSink {
 public:
  explicit OutputSink(const platform::Fd& fd) : sink_(fd) {}
  // Called on one thread at a time (the converter's); read the two answers
  // only once convert has returned.
  bool write(const unsigned char* data, std::size_t size) override {
    if (sink_.write(data, size)) return true;
    failed_ = true;
    reader_gone_ = platform::reader_gone(sink_.error());
    return false;
  }
  bool failed() const { return failed_; }
  bool reader_gone() const { return reader_gone_; }
  const std::error_code& error() const { return sink_.error(); }

 private:
  files::DescriptorSink sink_;
  bool failed_ = false;
  bool reader_gone_ = false;
};

enum class Streamed {
  converted,    // every byte of the input went out
  passed_over,  // a directory: nothing to say
  failed,       // its line is gathered; the next file follows
  output_lost,  // standard output failed: nothing more is begun
};

// What every input of the run is streamed through.
struct Stream {
  cipher::Converter& converter;
  OutputSink& sink;
  // Standard input, taken before the run opens anything: were it closed, a
  // descriptor opened later could have its number.
  const platform::Fd& input;
  // Standard output when it is a regular file: an input that is that very
  // file would be written while it is read.
  std::optional<platform::FileId> output_file;
  files::Console& errors;

  bool is_output(const platform::FileStatus& st) const {
    return output_file && *output_file == st.id;
  }
  void cannot_open(const std::string& path) {
    errors.conversion_label(converter.direction(), path);
    errors.error_cannot_open_file(path);
  }
  Streamed convert(files::DescriptorSource& source, const std::string& path,
                   const files::LockedInput* file) {
    const cipher::ConversionResult c = converter.convert(source, sink);
    // A reader that has gone wants nothing more, not even a reason.
    if (sink.reader_gone()) return Streamed::output_lost;
    if (c.ok && (!file || files::unchanged(*file, c.bytes_read))) return Streamed::converted;
    errors.conversion_label(converter.direction(), path);
    // Why, where the system said: the write that failed, else the read. An
    // input that changed while it was read has no such reason.
    const std::error_code& why = sink.failed() ? sink.error() : source.error();
    errors.error_because(c.ok ? std::string() : platform::reason_text(why));
    return sink.failed() ? Streamed::output_lost : Streamed::failed;
  }
};

Streamed from_file(const files::FileEntry& entry, Stream& s) {
  const platform::Directory* dir = files::checked_handle(*entry.directory);
  if (!dir) {
    s.errors.cannot_read_attributes(entry.path);
    return Streamed::failed;
  }
  // As in a plain run: a file the listing saw as regular is opened straight
  // away, and only when that finds none does its status tell what is there.
  files::OpenedInput opened = files::NoInput::not_regular;
  if (entry.regular) opened = files::open_and_lock(*dir, entry.name, files::WillGoAway::no);
  if (files::not_regular(opened)) {
    const platform::Result<platform::FileStatus> st =
        platform::status_without_following_links(*dir, entry.name);
    if (!st) {
      s.errors.cannot_read_attributes(entry.path);
      return Streamed::failed;
    }
    if (st->kind == platform::FileKind::other) {
      s.errors.wrong_file_type(entry.path);
      return Streamed::failed;
    }
    if (st->kind != platform::FileKind::regular) return Streamed::passed_over;
    if (!entry.regular) opened = files::open_and_lock(*dir, entry.name, files::WillGoAway::no);
  }
  files::LockedInput* const in = std::get_if<files::LockedInput>(&opened);
  if (!in || s.is_output(in->before)) {
    s.cannot_open(entry.path);
    return Streamed::failed;
  }
  files::DescriptorSource source(in->fd, in->before.size);
  return s.convert(source, entry.path, in);
}

Streamed from_standard_input(Stream& s) {
  const std::string path(standard_input_mask);
  const platform::Result<platform::FileStatus> st =
      s.input ? platform::status_of_open_file(s.input)
              : platform::Result<platform::FileStatus>(
                    std::make_error_code(std::errc::bad_file_descriptor));
  if (!st || s.is_output(*st)) {
    s.cannot_open(path);
    return Streamed::failed;
  }
  // Its size says nothing: a pipe has none, and a file may be read from the
  // middle.
  files::DescriptorSource source(s.input, 0);
  return s.convert(source, path, nullptr);
}

// A stretch of the command line: standard input, or masks expanded together
// as a plain run expands them.
struct Piece {
  bool standard_input = false;
  std::vector<files::FileEntry> entries;
};

std::optional<std::vector<Piece>> expand(const std::vector<std::string>& masks, bool below,
                                         files::Console& errors) {
  try {
    std::vector<Piece> pieces;
    std::vector<std::string> stretch;
    const auto expand_stretch = [&]() {
      if (stretch.empty()) return true;
      std::optional<std::vector<files::FileEntry>> list =
          files::expand_masks(stretch, errors, below ? files::Below::yes : files::Below::no);
      if (!list) return false;
      pieces.push_back({false, std::move(*list)});
      stretch.clear();
      return true;
    };
    for (const std::string& mask : masks) {
      if (mask != standard_input_mask) {
        stretch.push_back(mask);
        continue;
      }
      if (!expand_stretch()) return std::nullopt;
      pieces.push_back({true, {}});
    }
    if (!expand_stretch()) return std::nullopt;
    return pieces;
  } catch (const std::bad_alloc&) {
    errors.out_of_memory();
    return std::nullopt;
  }
}

}  // namespace

int convert_to_standard_output(const Run& options, cipher::Converter& converter) {
  ErrorLines errors;
  const platform::Fd out = platform::standard_output();
  if (!out) return 1;
  OutputSink sink(out);
  const platform::Fd in = platform::standard_input();
  Stream stream{converter, sink, in, std::nullopt, errors.console()};
  const platform::Result<platform::FileStatus> out_status = platform::status_of_open_file(out);
  if (out_status && out_status->kind == platform::FileKind::regular)
    stream.output_file = out_status->id;

  // A mask that matched nothing is a file missing from the stream.
  const std::optional<std::vector<Piece>> pieces =
      expand(options.masks, options.subfolders, errors.console());
  bool failed = errors.write_out();
  if (!pieces) return 1;
  // True when the run must end here.
  const auto after = [&](Streamed s) {
    errors.write_out();
    failed = failed || s == Streamed::failed;
    return s == Streamed::output_lost;
  };
  files::ListedDirectory* current = nullptr;
  for (const Piece& piece : *pieces) {
    if (piece.standard_input && after(from_standard_input(stream))) return 1;
    for (const files::FileEntry& entry : piece.entries) {
      // Few descriptors stay open: only the directory whose file is in hand.
      if (current && current != entry.directory.get()) files::put_aside(*current);
      current = entry.directory.get();
      if (after(from_file(entry, stream))) return 1;
    }
  }
  return failed ? 1 : 0;
}

std::optional<Stop> refuse_closed_output(const RunOptions& options,
                                         const platform::StandardDescriptors& standard) {
  if (options.job.destination == files::Destination::standard_output && standard.was_closed(1))
    return stop_for(StopReason::output_not_open);
  return std::nullopt;
}

}  // namespace cli
