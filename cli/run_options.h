// What an accepted command line asks for, as one value: the job every file
// gets, the password and the masks. Nothing else survives the parser.
#pragma once

#include <string>
#include <vector>

#include "cipher/password.h"
#include "files/job_options.h"

namespace cli {

struct RunOptions {
  files::JobOptions job;
  cipher::Password password;       // at least 4 bytes, with a positive signed byte sum
  std::vector<std::string> masks;  // in command-line order, as typed; never empty
};

}  // namespace cli
