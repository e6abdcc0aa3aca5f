#include "cli/to_standard_output.h"

#include "files/output/job_options.h"

namespace cli {

std::optional<Stop> refuse_closed_output(const RunOptions& options,
                                         const platform::StandardDescriptors& standard) {
  if (options.job.destination == files::Destination::standard_output && standard.was_closed(1))
    return stop_for(StopReason::output_not_open);
  return std::nullopt;
}

}  // namespace cli
