// Writes a stream's converted chunks on one helper thread, so that the next
// chunk is read and converted while the last one is being written. The bytes,
// their order and the result are those of writing each chunk in line; only the
// waiting overlaps. Nothing else of the conversion leaves the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "cipher/byte_stream.h"

namespace cipher {

class ChunkWriter {
 public:
  explicit ChunkWriter(ByteSink& sink) : sink_(sink) {}
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;
  ~ChunkWriter() { finish(); }

  // Starts the helper thread. Until then, or where no thread can be started,
  // write writes in line, with the same bytes and result.
  void start_helper();

  // Waits until the chunk handed over before is written. Returns false, and
  // writes nothing more, once a write has failed; otherwise hands over these
  // n bytes and returns true. They must stay unchanged until the next write or
  // finish returns, so a caller alternates between two buffers.
  bool write(const unsigned char* data, std::size_t n);

  // False once a write has failed (a write in progress may still fail).
  bool failed();

  // Waits until every chunk is written and ends the thread. True when every
  // write succeeded.
  bool finish();

 private:
  void run();

  ByteSink& sink_;
  std::mutex lock_;
  std::condition_variable changed_;
  const unsigned char* data_ = nullptr;  // the chunk handed over and not yet written
  std::size_t size_ = 0;
  bool closing_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace cipher
