#include "cli/command_line.h"
#include "cli/run_driver.h"

int main(int argc, char** argv) {
  cli::del3_anal_param(argc, argv);
  return cli::convert_files();
}
