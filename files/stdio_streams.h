// The conversion's two ends over C streams: a ByteSource that reads a FILE*
// and a ByteSink that writes one. The streams stay open; their owner closes them.
#pragma once

#include <cstdio>

#include "cipher/byte_stream.h"

namespace files {

class StdioSource : public cipher::ByteSource {
 public:
  explicit StdioSource(std::FILE* stream) : stream_(stream) {}
  // A read that met an error gives -1 even when it got some bytes first, so
  // that a conversion never carries on past an error that stdio would retry.
  std::ptrdiff_t read(unsigned char* buffer, std::size_t size) override;

 private:
  std::FILE* stream_;
};

class StdioSink : public cipher::ByteSink {
 public:
  explicit StdioSink(std::FILE* stream) : stream_(stream) {}
  // Through the stream's buffer, so a failure may show only in a later write
  // or when the stream is flushed or closed.
  bool write(const unsigned char* data, std::size_t size) override;

 private:
  std::FILE* stream_;
};

}  // namespace files
