#include "files/conversion_job.h"

#include <string>

#include "cipher/stream.h"
#include "files/output_name.h"
#include "files/progress.h"
#include "files/wipe.h"
#include "platform/file_ops.h"
#include "platform/file_status.h"
#include "platform/interrupts.h"
#include "platform/streams.h"

namespace files {

namespace {

// The conversion proper, from the open input to the output's last byte written
// out: everything that the label's outcome reports on, and where a long run
// spends its time, so whatever watches or interrupts a conversion belongs
// here. `size` bytes are to be read, after a label `label_width` bytes long.
// Returns 0 or -1.
int convert(platform::Stream& in, platform::Stream& out, std::uint64_t size, int label_width,
            const JobOptions& options, Console& console) {
  progress_begin(console, size, label_width);
  const int encode = options.direction == cipher::Direction::encode ? 1 : 0;
  int result = cipher::del3_encode_decode(in.get(), out.get(), encode);
  progress_end();
  // The input is to be wiped or deleted only when its output is complete and
  // on the disk: then the output is synced, not merely flushed.
  if (result == 0) result = options.input_goes_away() ? platform::sync(out) : platform::flush(out);
  return result;
}

enum class Outcome { not_opened, failed, done };

// Opens both streams, converts and closes them, printing the line's outcome.
// `converted` receives the identity of the file that was read.
Outcome open_and_convert(const char* path, const std::string& out_path, int label_width,
                         const JobOptions& options, Console& console,
                         platform::file_status& converted) {
  platform::Stream in = platform::fopen_input(path);
  if (!in || platform::fstat(in, &converted) != 0) {
    console.error_cannot_open_file(path);
    return Outcome::not_opened;
  }
  platform::Stream out;
  {
    // Opening and registering are one step for an interrupt, which then
    // removes only a file that this job created or emptied.
    platform::HoldInterrupts hold;
    out = platform::fopen_output(out_path.c_str(), &converted, options.replace_inputs);
    if (out) platform::set_partial_output(out_path.c_str());
  }
  if (!out) {
    console.error_cannot_open_file(out_path);
    return Outcome::not_opened;
  }
  const int result = convert(in, out, converted.size, label_width, options, console);
  in.close();
  // The close writes out what is left; its failure must not show as " - OK".
  const int closed = out.close();
  // From here an interrupt leaves the output alone: complete, it may be the
  // only copy of the data; incomplete, it stays as a failed conversion's does.
  platform::clear_partial_output();
  // Before the input goes, the output's name must be on the disk as well as
  // its data: a synced file can still vanish with its directory entry.
  const bool done = result == 0 && closed == 0 &&
                    (!options.input_goes_away() || platform::sync_dir_of(out_path.c_str()) == 0);
  console.outcome(done);
  return done ? Outcome::done : Outcome::failed;
}

// True while `path` still names the regular file that was converted; a file
// put in its place is not ours to wipe or delete.
bool still_the_input(const char* path, const platform::file_status& converted) {
  platform::file_status now;
  return platform::stat(path, &now) == 0 && (now.mode & platform::mode_regular) &&
         platform::same_file(now, converted);
}

int delete_input(const char* path, const platform::file_status& converted, Console& console) {
  console.delete_label(path);
  const bool ok = still_the_input(path, converted) && platform::remove(path) == 0;
  console.outcome(ok);
  return ok ? 0 : -1;
}

int replace_input(const std::string& out_path, const char* path, Console& console) {
  console.rename_label(out_path, path);
  const bool ok = platform::rename(out_path.c_str(), path) == 0 && platform::sync_dir_of(path) == 0;
  console.outcome(ok);
  return ok ? 0 : -1;
}

}  // namespace

int do_next_file(const char* path, std::uint16_t mode, const JobOptions& options,
                 Console& console) {
  std::string out_path;
  if (make_out_file_name(path, out_path, options, console) != 0) return -1;

  const int label_width = console.conversion_label(options.direction, path);
  console.flush();

  platform::file_status converted;
  const Outcome outcome =
      open_and_convert(path, out_path, label_width, options, console, converted);
  if (outcome == Outcome::not_opened) return -1;
  // A new output was created for its owner alone; it gets the input's bits
  // only now, after it is closed.
  if (platform::chmod(out_path.c_str(), mode) != 0) {
    console.cannot_set_mode(mode, out_path);
    return -1;
  }
  if (outcome != Outcome::done) return -1;
  if (!options.input_goes_away()) return 0;

  clean_file(path, converted, console);
  if (delete_input(path, converted, console) != 0) return -1;
  if (!options.replace_inputs) return 0;
  return replace_input(out_path, path, console);
}

}  // namespace files
