#include "files/output_name.h"

#include <errno.h>

#include "platform/file_ops.h"
#include "platform/path.h"

namespace files {

int make_out_file_name(const std::string& in, std::string& out, const JobOptions& options,
                       Console& console) {
  if (options.replace_inputs) {
    out = in + "_XXXXXX";
    if (platform::mktemp(out) != 0) {
      console.error_no_temporary_name(in);
      return -1;
    }
    return 0;
  }
  const std::size_t split = platform::dir_part_length(in);
  out.assign(in, 0, split);
  out += "Cod";
  // "Permission denied" is how an existing directory answers; a real refusal
  // passes as well and shows when the output cannot be opened.
  if (platform::mkdir(out.c_str()) != 0 && errno != EACCES) {
    console.error_cannot_open_dir(out);
    return -1;
  }
  out += '/';
  out.append(in, split, std::string::npos);
  return 0;
}

}  // namespace files
