#include "files/output_name.h"

#include <errno.h>

#include <cstdio>

#include "cli/options.h"
#include "platform/file_ops.h"
#include "platform/path.h"

namespace files {

int make_out_file_name(const std::string& in, std::string& out) {
  if (cli::KeyO) {
    out = in + "_XXXXXX";
    if (platform::mktemp(out) != 0) {
      std::printf(" - ERROR (no free temporary name for '%s')\n", in.c_str());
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
    std::printf(" - ERROR (can't open or create dir '%s'\n", out.c_str());
    return -1;
  }
  out += '/';
  out.append(in, split, std::string::npos);
  return 0;
}

}  // namespace files
