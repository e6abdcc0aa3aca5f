// Runs the real corvos2 binary as a user would, capturing everything it says.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  std::string out;     // standard output
  std::string err;     // standard error (the program never writes to it)
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  long pid = 0;        // the process id it ran with
};

// Runs the binary built with the tests (or `binary`, when given) with `args`
// (without argv[0]) in `cwd`, standard input from /dev/null. On Windows
// (run_binary_windows.cpp) the program's line ends, CR LF, are read back as
// "\n", so that one table of expected texts serves both systems.
RunResult run_corvos2(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::string& binary = "");

// How a careless caller may start it (Linux only).
struct StartConditions {
  std::vector<int> closed;          // of descriptors 0, 1 and 2: left closed
  std::uint64_t address_space = 0;  // its RLIMIT_AS in bytes; 0: as this process has it
  // Its RLIMIT_NOFILE; 0: as this process has it. With a limit it inherits no
  // descriptor beyond 0, 1 and 2, so that it may open as many as it is told.
  std::uint64_t descriptors = 0;
  // Signals it inherits ignored, as a background job of a script inherits
  // SIGINT and SIGQUIT, or a run under nohup SIGHUP; every other one is at
  // its default action.
  std::vector<int> ignored = {};
};

// run_corvos2 started so; what a closed descriptor would have received is not
// captured.
RunResult run_corvos2_started(const StartConditions& start, const std::vector<std::string>& args,
                              const std::filesystem::path& cwd);

// What both of the above do, with `binary`: each system's own start
// (run_binary.cpp, run_binary_windows.cpp).
RunResult run_program(const std::string& binary, const StartConditions& start,
                      const std::vector<std::string>& args, const std::filesystem::path& cwd);

}  // namespace testing_support
