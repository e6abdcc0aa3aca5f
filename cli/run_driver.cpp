#include "cli/run_driver.h"

#include <string>
#include <vector>

#include "cipher/block.h"
#include "files/conversion_job.h"
#include "files/file_set.h"
#include "platform/file_status.h"
#include "platform/interrupts.h"

namespace cli {

int run_conversions(const RunOptions& options, files::Console& console) {
  platform::install_interrupt_cleanup();
  // The stream conversion still reads the password from the cipher's own slot;
  // it goes once the cipher takes a key value.
  cipher::psw = options.password.bytes().data();

  // Every mask is expanded before the first conversion, so that the files the
  // run creates (copies in "Cod", temporary names) are never visited.
  std::vector<std::string> paths;
  for (const std::string& mask : options.masks) {
    const int found = files::glob(mask.c_str(), 0, paths);
    if (found < 0) {
      console.out_of_memory();
      return 1;
    }
    if (found == 0) console.no_such_files(mask);
  }

  for (const std::string& path : paths) {
    platform::file_status st;
    if (platform::stat(path.c_str(), &st) != 0) {
      console.cannot_read_attributes(path);
      return 1;
    }
    if (st.mode & platform::mode_regular)
      files::do_next_file(path.c_str(), st.mode, options.job, console);
    else if (!(st.mode & platform::mode_directory))
      console.wrong_file_type(path);
  }
  return 0;
}

}  // namespace cli
