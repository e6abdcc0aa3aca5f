// The fast route's stream machinery: chunks of whole blocks go from the input
// through the conversion to the output in a bounded ring of buffers. The
// calling thread reads; one helper thread writes, strictly in input order;
// when the conversion is slower than the write, worker threads convert
// several chunks at once. The bytes and the result are those of converting
// and writing each chunk in line; only the waiting overlaps.
//
// The output is written in whole pages at page-aligned offsets (only the last
// write of a stream may end inside a page), and each write starts on a page
// boundary in memory too: every chunk lies in its buffers at the same offset
// within a page as in the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cipher/stream/byte_stream.h"
#include "cipher/stream/stream_conversion.h"

namespace cipher {

// How a chunk is converted: `n` bytes from `in` to `out` (distinct), with
// `scratch` (scratch_size() bytes) as working memory of the thread that calls.
// May be called on several threads at once, each with its own scratch.
class ChunkConversion {
 public:
  virtual ~ChunkConversion() = default;
  virtual void convert(const unsigned char* in, unsigned char* out, std::size_t n,
                       unsigned char* scratch) const = 0;
  virtual std::size_t scratch_size() const = 0;
};

class ChunkPipeline {
 public:
  // `chunk`: the bytes of every chunk but a stream's last. Makes the buffers of
  // the first two chunks; throws std::bad_alloc.
  ChunkPipeline(std::size_t chunk, const ChunkConversion& conversion);
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // Converts the whole stream, as Converter::convert promises. `workers`:
  // automatic_workers to choose from the first chunks' timings, or
  // a fixed count. An input of one chunk or less is read, converted and
  // written on the calling thread.
  ConversionResult run(ByteSource& in, ByteSink& out, const ProgressCallback& progress,
                       int workers);

  // What the calling thread, the writer and the workers share, grouped by
  // who may touch it; public only for the helpers of chunk_pipeline.cpp.
  struct Shared;

 private:
  std::unique_ptr<Shared> shared_;
};

}  // namespace cipher
