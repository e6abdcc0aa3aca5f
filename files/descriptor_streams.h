// The stream conversion between two open descriptors: the input read to its
// end, the converted bytes written to the output.
#pragma once

#include <cstdint>

#include "files/job_options.h"
#include "platform/descriptor.h"

namespace files {

struct Converted {
  bool ok = false;               // every byte read and written
  std::uint64_t bytes_read = 0;  // how many the conversion read
};

// Converts what `in` holds from its position to its end into `out`, in the
// direction `options` ask.
Converted convert_descriptors(const platform::Fd& in, const platform::Fd& out,
                              const JobOptions& options);

}  // namespace files
