// How one file's job ended, and what it left that a later entry of the run
// may meet.
#pragma once

#include <optional>

#include "platform/file_status.h"

namespace files {

// converted: every step succeeded (with /m or /o the input is gone).
enum class JobEnd { converted, failed };

// What a job did that a later entry of the run may meet, whatever its end:
// the output that has a name now (in "Cod", or with /o the input's or its
// temporary one), and whether the input's name was removed or replaced.
struct JobTraces {
  std::optional<platform::FileId> named_output;
  bool input_name_taken = false;
};

struct JobOutcome {
  // Made from its end alone where the job ended before it left a trace.
  JobOutcome(JobEnd e) : end(e) {}
  JobEnd end;
  JobTraces traces;
};

}  // namespace files
