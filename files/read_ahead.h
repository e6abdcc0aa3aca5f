// Reading small inputs ahead of their turn. A run over many small files
// spends its time in system calls, half of them on the inputs (open, lock,
// status, read) and half on the outputs; a thread of its own opens, locks and
// reads the next inputs of a directory while the run writes the outputs of
// the ones before, in order. Only runs that leave their inputs in place read
// ahead: nothing the run writes can then change what a later input holds
// (outputs go to "Cod", never over a listed file of the same directory), and
// reading touches nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "cipher/stream/byte_stream.h"
#include "files/file_list.h"
#include "files/locked_input.h"

namespace files {

// Opens `name` in `dir` as a run that keeps its inputs does (open_and_lock) and
// reads it whole (read_whole). Nothing, with nothing left open, when the input is
// better opened at its turn: it has more than `limit` bytes, or no
// descriptor or memory was to be had just now (the run's own steps must not
// fail for what reading ahead holds).
std::optional<OpenedInput> open_and_read(const platform::Directory& dir, const std::string& name,
                                         std::uint64_t limit);

class ReadAhead {
 public:
  // Inputs above this size are opened at their turn, so that what waits in
  // memory stays small and the thread holds one descriptor at most.
  static constexpr std::uint64_t size_limit = 64 * 1024;
  // How many entries the thread may be ahead of the run.
  static constexpr std::size_t depth = 64;

  // Starts opening the entries of `stretch` (all of one directory, whose
  // handle stays open while this lives) that the listing saw as regular
  // files, in order. Where no thread can start, nothing is read ahead.
  explicit ReadAhead(std::span<const FileEntry> stretch);
  // Stops the thread; what it opened and nobody took is closed.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The input of stretch[i], waiting for the thread to get there; nothing
  // when it is not read ahead (no thread, or no regular file listed), and
  // the run opens it itself. Called with rising i.
  std::optional<OpenedInput> take(std::size_t i);

 private:
  void run();

  std::span<const FileEntry> stretch_;
  std::mutex mutex_;
  std::condition_variable ready_;                 // the run waits for an entry
  std::condition_variable room_;                  // the thread waits to be less far ahead
  std::vector<std::optional<OpenedInput>> done_;  // by position in the stretch
  std::size_t opened_ = 0;                        // entries the thread finished
  std::size_t taken_ = 0;                         // entries the run took
  std::size_t resume_at_ = 0;                     // the thread waits until taken_ reaches this
  bool thread_waiting_ = false, run_waiting_ = false, stopping_ = false;
  std::thread thread_;
};

// Replays an input read ahead: its bytes, then its end, or a read error
// where reading it failed.
class ContentsSource : public cipher::ByteSource {
 public:
  explicit ContentsSource(const ReadContents& contents) : contents_(contents) {}
  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) override;

 private:
  const ReadContents& contents_;
  std::size_t at_ = 0;
};

}  // namespace files
