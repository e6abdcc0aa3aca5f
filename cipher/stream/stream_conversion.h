// What converting a stream answers and reports, shared by the converter and
// the chunk pipeline it drives: its result, its progress, and the worker count
// that lets the stream's first chunks choose.
#pragma once

#include <cstdint>
#include <functional>

namespace cipher {

struct ConversionResult {
  bool ok = false;
  std::uint64_t bytes_read = 0;
};

// Called on the converting thread, in order, with the number of input bytes
// converted so far: after every chunk of about 1 MiB (every block on the
// reference route).
using ProgressCallback = std::function<void(std::uint64_t bytes_done)>;

// For a count of worker threads: choose it from timings of each stream's
// first chunks.
constexpr int automatic_workers = -1;

}  // namespace cipher
