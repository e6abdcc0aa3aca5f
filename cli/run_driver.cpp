#include "cli/run_driver.h"

namespace cli {

void convert_files() {}

}  // namespace cli
