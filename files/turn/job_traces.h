// What one file's job left that a later entry of the run may meet.
#pragma once

#include <optional>

#include "platform/file_status.h"

namespace files {

// Whatever the job's end: the output that has a name now (in "Cod", or with
// /o the input's or its temporary one), and whether the input's name was
// removed or replaced.
struct JobTraces {
  std::optional<platform::FileId> named_output;
  bool input_name_taken = false;
};

}  // namespace files
