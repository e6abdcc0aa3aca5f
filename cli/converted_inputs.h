// The inputs a run that removes or replaces them (/m, /o) has converted. A
// file that a later entry lists again (another mask, another spelling of its
// folder, another name of the file) is passed over: with /o it would be
// converted once more, its converted content taken for the input, and with
// /m its name is gone.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "platform/file_status.h"

namespace cli {

class ConvertedInputs {
 public:
  // `name` in the directory `dir` was converted and removed or replaced.
  bool has_name(const platform::FileId& dir, const std::string& name) const {
    return names_.count({dir.device, dir.inode, name}) > 0;
  }
  // The file `file` (as it was when it was converted) was.
  bool has_file(const platform::FileId& file) const {
    return files_.count({file.device, file.inode}) > 0;
  }
  void add(const platform::FileId& dir, const std::string& name, const platform::FileId& file) {
    names_.insert({dir.device, dir.inode, name});
    files_.insert({file.device, file.inode});
  }

 private:
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> names_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> files_;
};

}  // namespace cli
