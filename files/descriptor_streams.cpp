#include "files/descriptor_streams.h"

#include <cstdio>

#include "cipher/stream.h"
#include "platform/streams.h"

namespace files {

Converted convert_descriptors(const platform::Fd& in, const platform::Fd& out,
                              const JobOptions& options) {
  platform::Stream source = platform::stream_on_copy(in, "rb");
  platform::Stream sink = platform::stream_on_copy(out, "wb");
  if (!source || !sink) return {};
  const int encode = options.direction == cipher::Direction::encode ? 1 : 0;
  Converted c;
  c.ok = cipher::del3_encode_decode(source.get(), sink.get(), encode) == 0;
  const long read = std::ftell(source.get());
  c.bytes_read = read < 0 ? 0 : static_cast<std::uint64_t>(read);
  c.ok = sink.close() == 0 && c.ok && read >= 0;
  return c;
}

}  // namespace files
