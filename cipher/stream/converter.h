// Conversion of a whole stream with the blocks of cipher/format/. An encoded
// file is the input's blocks, each transformed, in input order, with nothing
// added: N bytes in give N bytes out. Full blocks of B = key.block_length()
// bytes share one swap table T(B); a short last block of r bytes gets T(r),
// drawn afresh from the key's seed.
#pragma once

#include <memory>
#include <utility>

#include "cipher/format/direction.h"
#include "cipher/format/key.h"
#include "cipher/stream/byte_stream.h"
#include "cipher/stream/stream_conversion.h"

namespace cipher {

// fast: many blocks per pass through a permutation and key row made once
// (block_plan.h). reference: one block at a time through encode_block /
// decode_block, the readable definition; the same bytes, for tests.
enum class Route { fast, reference };

class Converter {
 public:
  // For `workers`: choose the number of worker threads from timings of each
  // stream's first chunks.
  static constexpr int automatic_workers = cipher::automatic_workers;

  // Cheap: the table, plan and buffers are made by the first convert and then
  // serve every stream, so a run's small files cost no allocation; a plan for
  // a short last block is made once its length repeats, and kept while it
  // does. `workers` (fast route only): automatic_workers, or a fixed count
  // from 0 to 6 (for tests and benchmarks).
  Converter(const Key& key, Direction direction, Route route = Route::fast,
            int workers = automatic_workers);
  // Zeroes the key row, the plans, the password copy and the buffers.
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  Direction direction() const { return direction_; }

  // Makes the table, plan and buffers now instead of at the first convert,
  // for a run that must know before its first file that it has them. Throws
  // std::bad_alloc when they cannot be had.
  void prepare();

  // Converts all of `in` into `out`. ok only when the whole input was read to
  // its end and every byte written. A read error or a failed write stops the
  // conversion: no read or write follows the one that failed, and ok is false.
  // When memory for the plan and buffers cannot be had, nothing is read or
  // written and ok is false. bytes_read: the input bytes read (the caller may
  // compare it with the input's size).
  //
  // Reads happen on the calling thread. On the fast route an input of one
  // chunk (about 1 MiB) or less is also converted and written there; a longer
  // one is written from a helper thread, in input order, while the next
  // chunks are read and converted, and where the conversion is slower than
  // the write (timed on the stream's first chunks) worker threads convert
  // several chunks at once. Where no thread can be started, everything
  // happens on the calling thread with the same bytes and result. Writes are
  // whole pages at page-aligned offsets of the output (the last may end inside
  // a page) and never overlap. Every thread has ended when convert returns.
  // The reference route does everything on the calling thread, one block per
  // read and write. Memory: a few times B, and two chunks, plus two chunks
  // per worker.
  ConversionResult convert(ByteSource& in, ByteSink& out, const ProgressCallback& progress = {});

  // Called before `progress` with each of its reports, in every later
  // convert: a test acts through it while a caller's stream converts.
  void observe(ProgressCallback observer) { observer_ = std::move(observer); }

 private:
  struct Parts;

  Key key_;
  Direction direction_;
  Route route_;
  int workers_;
  std::unique_ptr<Parts> parts_;  // made by the first convert
  ProgressCallback observer_;
};

}  // namespace cipher
