// The run with /c: every listed file converted to standard output, so that a
// decoded file can be read through a pipe without ever being written to disk.
// Nothing but the converted bytes goes to standard output: each failure is
// the line a plain run prints for it (a conversion's label and outcome on
// one), on standard error, and the run goes on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cipher/stream/converter.h"
#include "files/destination/run_destination.h"
#include "files/output/descriptor_streams.h"
#include "files/report/error_lines.h"
#include "platform/descriptor.h"
#include "platform/file_status.h"
#include "platform/standard_streams.h"

namespace files {

// Standard output as the conversion's end, remembering how a write failed.
class OutputSink : public cipher::ByteSink {
 public:
  explicit OutputSink(const platform::Fd& fd) : sink_(fd) {}
  // Called on one thread at a time (the converter's); read the answers only
  // once convert has returned.
  bool write(const unsigned char* data, std::size_t size) override;
  bool failed() const { return failed_; }
  bool reader_gone() const { return reader_gone_; }
  const std::error_code& error() const { return sink_.error(); }

 private:
  DescriptorSink sink_;
  bool failed_ = false;
  bool reader_gone_ = false;
};

// Writes the converted bytes of each input it is given to standard output, one
// after another; inputs are opened and locked as a run that keeps them does,
// never written, and nothing is created. A write to standard output that
// fails ends the run at once, silently when nobody reads it any more. Its
// exit code is 0 when every listed file was converted whole and every mask
// matched, else 1.
class ToStandardOutput final : public RunDestination {
 public:
  // A standard output that was closed when the program started (the null
  // device since) would swallow every converted byte: the run is refused
  // before anything is read.
  static bool can_take_stream(const platform::StandardDescriptors& standard);
  // Nothing when standard output is not open.
  static std::unique_ptr<ToStandardOutput> open(cipher::Converter& converter);

  Console& report() override { return errors_.console(); }
  bool reads_standard_input() const override { return true; }
  Turn listed(bool complete, std::span<const FileList* const> lists) override;
  // Each input streamed from its descriptor as it comes.
  EntryOpening opening() const override { return {}; }
  void work_in(const std::shared_ptr<ListedDirectory>& dir) override;
  void before_turn(const FileEntry&) override {}
  Turn take(const FileEntry& entry, EntryAtTurn at_turn) override;
  Turn take_standard_input(const std::string& shown_as) override;
  // Short of memory the run ends as any other: the exception goes on.
  Turn cut_short() override { throw; }
  int finish(Turn last) override { return last == Turn::end_run || failed_ ? 1 : 0; }

  ToStandardOutput(cipher::Converter& converter, platform::Fd out);

 private:
  enum class Streamed {
    converted,    // every byte of the input went out
    passed_over,  // a directory: nothing to say
    failed,       // its line is gathered; the next file follows
    output_lost,  // standard output failed: nothing more is begun
  };

  Streamed stream(const FileEntry& entry, EntryAtTurn& at_turn);
  Streamed convert(DescriptorSource& source, const std::string& path, const LockedInput* file);
  void cannot_open(const std::string& path);
  bool is_output(const platform::FileStatus& st) const {
    return output_file_ && *output_file_ == st.id;
  }
  Turn after(Streamed s);

  cipher::Converter& converter_;
  ErrorLines errors_;
  platform::Fd out_;
  OutputSink sink_;
  // Standard input, taken before the run opens anything: were it closed, a
  // descriptor opened later could have its number.
  platform::Fd in_;
  // Standard output when it is a regular file: an input that is that very
  // file would be written while it is read.
  std::optional<platform::FileId> output_file_;
  std::shared_ptr<ListedDirectory> current_;
  bool failed_ = false;
};

}  // namespace files
