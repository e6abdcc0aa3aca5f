#include "cli/command_line.h"
#include "cli/run_driver.h"

int main(int argc, char** argv) {
  cli::del3_anal_param(argc, argv);
  cli::convert_files();
  return 0;
}
