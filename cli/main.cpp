#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <utility>
#include <variant>

#include "cli/command_line.h"
#include "cli/password_source.h"
#include "cli/run_driver.h"
#include "cli/stop.h"
#include "files/destination/to_standard_output.h"
#include "files/output/job_options.h"
#include "files/report/console.h"
#include "platform/command_line_words.h"
#include "platform/interrupts.h"
#include "platform/standard_streams.h"

namespace {

// Reached by the terminate handler, as a signal handler reaches its file.
files::Console* the_console = nullptr;

// What a run that cannot get memory prints; it ends with exit code 1.
int out_of_memory(files::Console& console) {
  platform::remove_partial_output();
  console.error_if_line_open();
  console.out_of_memory();
  console.flush();
  return 1;
}

// Where not even an exception can be made (the C++ runtime found no memory
// for its reserve at start-up), a failed allocation ends here instead of
// aborting with a message on standard error.
[[noreturn]] void end_without_memory() { std::_Exit(out_of_memory(*the_console)); }

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file, which would take the number of a closed one.
  const platform::StandardDescriptors standard = platform::open_closed_standard_descriptors();
  files::Console console(platform::standard_output_stream());
  // With /c standard output is the converted stream, which a text must not
  // join: a run cut short there says so on standard error.
  files::Console error_console(stderr);
  files::Console* report = &console;
  the_console = report;
  std::set_terminate(end_without_memory);
  try {
    const platform::CommandLineWords words(argc, argv);
    auto parsed = cli::parse_command_line(words.count(), words.words());
    if (const auto* stop = std::get_if<cli::Stop>(&parsed)) return cli::print_stop(*stop, console);
    auto& options = std::get<cli::RunOptions>(parsed);
    if (options.job.destination == files::Destination::standard_output) {
      report = &error_console;
      the_console = report;
      // Refused before anything is read, its one line for standard error.
      if (!files::ToStandardOutput::can_take_stream(standard)) {
        files::ReportSink error_output(stderr);
        return cli::print_stop(cli::stop_for(cli::StopReason::output_not_open), error_output);
      }
    }
    auto run = cli::obtain_password(std::move(options), standard);
    if (const auto* stop = std::get_if<cli::Stop>(&run)) return cli::print_stop(*stop, console);
    return cli::run_conversions(std::get<cli::Run>(run), console);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {  // a thread the run needed could not start
  }
  return out_of_memory(*report);
}
