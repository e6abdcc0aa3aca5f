// The two ends of a conversion. The converter reads its input from a
// ByteSource and hands its output to a ByteSink; what lies behind them (a file,
// memory, a pipe) is the caller's.
#pragma once

#include <cstddef>

namespace cipher {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`: returns how many (> 0), 0 at the
  // end of the input, -1 on a read error. May return fewer than asked before
  // the end. Called on the converting thread only.
  virtual std::ptrdiff_t read(unsigned char* buffer, std::size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; false when that failed. Calls never overlap and
  // come in output order, but they may come from the converter's helper thread
  // rather than the thread that called convert (converter.h says when).
  virtual bool write(const unsigned char* data, std::size_t size) = 0;
};

// Reads into `buffer` until `size` bytes have arrived or the input ends:
// returns the count (less than `size` only at the end), or -1 on a read error.
std::ptrdiff_t read_fully(ByteSource& in, unsigned char* buffer, std::size_t size);

}  // namespace cipher
