// run_corvos2 and run_corvos2_started, the same on every system: which binary
// runs and how it is started; run_program does the starting.
#include "tests/support/run_binary.h"

namespace testing_support {

RunResult run_corvos2(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::string& binary) {
  return run_program(binary.empty() ? CORVOS2_BINARY : binary, {}, args, cwd);
}

RunResult run_corvos2_started(const StartConditions& start, const std::vector<std::string>& args,
                              const std::filesystem::path& cwd) {
  return run_program(CORVOS2_BINARY, start, args, cwd);
}

}  // namespace testing_support
