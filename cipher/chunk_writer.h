// Writes a stream's converted chunks on one helper thread, so that the next
// chunk is read and converted while the last one is being written. The bytes,
// their order and the result are those of writing each chunk in line; only the
// waiting overlaps. Nothing else of the conversion leaves the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

namespace cipher {

struct ChunkWriter {
  std::FILE* out = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  const unsigned char* data = nullptr;  // the chunk handed over and not yet written
  std::size_t size = 0;
  bool closing = false;
  int result = 0;  // -1 once a write took fewer bytes than offered
  std::thread thread;

  explicit ChunkWriter(std::FILE* stream) : out(stream) {}
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;
  ~ChunkWriter();
};

// Starts the helper thread. Until then, or where no thread can be started,
// write_chunk writes in line, with the same bytes and result.
void start_helper(ChunkWriter& w);

// Waits until the chunk handed over before is written, then hands over these
// n bytes and returns. They must stay unchanged until the next write_chunk or
// finish_writer returns, so a caller alternates between two buffers.
void write_chunk(ChunkWriter& w, const unsigned char* data, std::size_t n);

// Waits until every chunk is written and ends the thread. Returns 0 when every
// write took all the bytes offered, -1 otherwise.
int finish_writer(ChunkWriter& w);

}  // namespace cipher
