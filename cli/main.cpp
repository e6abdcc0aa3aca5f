#include <cstdio>
#include <variant>

#include "cli/command_line.h"
#include "cli/run_driver.h"
#include "files/console.h"

int main(int argc, char** argv) {
  files::Console console(stdout);
  auto parsed = cli::parse_command_line(argc, argv);
  if (const auto* stop = std::get_if<cli::Stop>(&parsed)) return cli::print_stop(*stop, console);
  return cli::run_conversions(std::get<cli::RunOptions>(parsed), console);
}
