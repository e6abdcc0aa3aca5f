#include <cstdio>
#include <variant>

#include "cli/command_line.h"
#include "cli/password_source.h"
#include "cli/run_driver.h"
#include "files/console.h"
#include "platform/command_line_words.h"

int main(int argc, char** argv) {
  files::Console console(stdout);
  const platform::CommandLineWords words(argc, argv);
  auto parsed = cli::parse_command_line(words.count(), words.words());
  if (const auto* stop = std::get_if<cli::Stop>(&parsed)) return cli::print_stop(*stop, console);
  auto& options = std::get<cli::RunOptions>(parsed);
  if (const auto stop = cli::obtain_password(options)) return cli::print_stop(*stop, console);
  return cli::run_conversions(options, console);
}
