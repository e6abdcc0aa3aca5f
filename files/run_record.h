// What a run that removes or replaces its inputs (/m, /o) has done so far,
// for the entries still to come: the outputs it named and the names it took
// away. A later entry is passed over only when it is one of these: its own
// output (converted again, the run would take it for an input) or a name it
// removed or replaced already (another mask or spelling of the same folder).
// A removed file's number is never remembered: the system gives it to the
// next new file, and another name of an input (a hard link) still holds the
// plain text, which its own turn converts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "files/job_traces.h"
#include "platform/file_status.h"

namespace files {

class RunRecord {
 public:
  // `name` in the directory `dir` was removed or replaced by this run.
  bool took_name(const platform::FileId& dir, const std::string& name) const {
    return names_.count({dir.device, dir.inode, name}) > 0;
  }
  // The file `file` is an output of this run. Each keeps a name for the
  // whole run, so its number cannot go to another file meanwhile.
  bool made(const platform::FileId& file) const {
    return outputs_.count({file.device, file.inode}) > 0;
  }
  // What the job for `name` in `dir` left behind.
  void add(const platform::FileId& dir, const std::string& name, const JobTraces& traces) {
    if (traces.input_name_taken) names_.insert({dir.device, dir.inode, name});
    if (traces.named_output)
      outputs_.insert({traces.named_output->device, traces.named_output->inode});
  }

 private:
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> names_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> outputs_;
};

}  // namespace files
