// Reading small inputs ahead of their turn. A run over many small files
// spends its time in system calls, half of them on the inputs (open, lock,
// status, read) and half on the outputs; a thread of its own opens, locks and
// reads the next inputs of a directory while the run writes the outputs of
// the ones before, in order. Only runs that leave their inputs in place read
// ahead: nothing the run writes can then change what a later input holds
// (outputs go to "Cod", never over a listed file of the same directory), and
// reading touches nothing.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "cipher/stream/byte_stream.h"
#include "files/list/file_list_entries.h"
#include "files/turn/locked_input.h"
#include "platform/directory.h"

namespace files {

// Opens `name` in `dir` as a run that keeps its inputs does (open_and_lock) and
// reads it whole (read_whole). Nothing, with nothing left open, when the input is
// better opened at its turn: it has more than `limit` bytes, or no
// descriptor or memory was to be had just now (the run's own steps must not
// fail for what reading ahead holds).
std::optional<OpenedInput> open_and_read(const platform::Directory& dir, const std::string& name,
                                         std::uint64_t limit, const std::string* shown_path);

// One thread for the whole run, taken up by each directory's stretch of the
// list in turn: a run over many folders starts no more threads than over one,
// and between stretches the thread waits. Where the run catches up with it,
// the run opens the entry itself; where the thread is opening that very entry
// just then, the run opens and reads the one after it meanwhile, which the
// thread then leaves to it, and takes the thread's once it is done: no input
// is opened twice, and the run waits only for what is left of one.
class ReadAhead {
 public:
  // Inputs above this size are opened at their turn, so that what waits in
  // memory stays small and the thread holds one descriptor at most.
  static constexpr std::uint64_t size_limit = 64 * 1024;
  // How many entries the thread may be ahead of the run.
  static constexpr std::size_t depth = 64;

  ReadAhead() = default;
  // Stops the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts opening, in order, the entries first to last (excluded) of
  // `list` that the listing saw as regular files, all in `dir`, which stays
  // open until end_stretch, as does `shown_path`, the path of `dir` that the
  // report shows, through which each name is checked (open_and_lock). The thread starts with the
  // first stretch; where it cannot start, nothing is read ahead. Follows end_stretch (or nothing);
  // `list` outlives the stretch.
  void begin_stretch(const FileList& list, std::size_t first, std::size_t last,
                     const platform::Directory& dir, const std::string& shown_path);
  // The input of entry i of the stretch, as the thread (or, meanwhile, the
  // run) opened it; nothing when neither did (no thread, no regular file
  // listed, or the thread not there yet), and the run opens it itself: the
  // run never waits for the thread to reach an entry, and the thread goes on
  // after it. Called with rising i.
  std::optional<OpenedInput> take(std::size_t i);
  // Returns once the thread is done with the stretch (and its directory);
  // what it opened and nobody took is closed.
  void end_stretch();

 private:
  void run();
  bool has_work() const { return stretch_ && next_ < last_ && next_ < taken_ + depth; }
  // The thread is opening entry i just now.
  bool opening(std::size_t i) const { return busy_ && working_ == i; }

  std::mutex mutex_;
  std::condition_variable ready_;  // the run waits for the thread to leave a stretch
  std::condition_variable work_;   // the thread waits for a stretch, or for room ahead
  // The stretch under way: entries first_ to last_ of *list_, in *dir_.
  const FileList* list_ = nullptr;
  const platform::Directory* dir_ = nullptr;
  const std::string* shown_path_ = nullptr;
  std::size_t first_ = 0, last_ = 0;
  // What the thread opened, entry i in slot i % depth: it is never more than
  // `depth` entries ahead of the run, so a stretch of a million files needs
  // no more room than one of a hundred. A slot says which entry it holds: one
  // the thread passed over (the run opened it) leaves the slot as it was.
  struct Slot {
    std::size_t entry = 0;
    std::optional<OpenedInput> input;
  };
  std::array<Slot, depth> done_;
  std::size_t next_ = 0;       // the entry the thread takes up next
  std::size_t opened_ = 0;     // entries before this one are done
  std::size_t taken_ = 0;      // entries the run took
  std::size_t resume_at_ = 0;  // the thread, waiting for room, waits until taken_ reaches this
  bool stretch_ = false;       // a stretch is under way
  bool busy_ = false;          // the thread is opening an entry, the lock released
  std::size_t working_ = 0;    // which one, while busy_
  bool thread_waiting_ = false, run_waiting_ = false, stopping_ = false;
  bool no_thread_ = false;  // it could not start: nothing is read ahead
  // The entry the run read itself while the thread opened the one before,
  // and what it found (the run's own: used without the lock).
  std::size_t claimed_ = 0;
  std::optional<OpenedInput> claimed_input_;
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
