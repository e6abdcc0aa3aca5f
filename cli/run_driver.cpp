#include "cli/run_driver.h"

#include <cstdio>
#include <cstdlib>

#include "cipher/converter.h"
#include "cli/command_line.h"
#include "cli/options.h"
#include "files/conversion_job.h"
#include "files/file_set.h"
#include "platform/file_status.h"
#include "platform/interrupts.h"

namespace cli {

void convert_files() {
  // The command line accepted the password, so it has a key.
  const std::optional<cipher::Key> key =
      cipher::Key::from_password(cipher::Password(accepted_password()));
  if (!key) return;
  cipher::Converter converter(*key,
                              Key_EncDec ? cipher::Direction::encode : cipher::Direction::decode);
  platform::install_interrupt_cleanup();
  // Every mask is expanded before the first conversion, so that the files the
  // run creates (copies in "Cod", temporary names) are never visited.
  for (const char* mask : f_ms)
    if (files::glob(mask, 0) == 0) std::printf("No such files '%s'\n", mask);

  for (const std::string& path : files::f_list) {
    platform::file_status st;
    if (platform::stat(path.c_str(), &st) != 0) {
      std::printf("Can't read attributes of file '%s'\n", path.c_str());
      std::exit(1);
    }
    if (st.mode & platform::mode_regular)
      files::do_next_file(path.c_str(), st.mode, converter);
    else if (!(st.mode & platform::mode_directory))
      std::printf("Wrong file type '%s'\n", path.c_str());
  }
}

}  // namespace cli
