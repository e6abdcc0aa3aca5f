/*
 * Starts one program in a forked child whose output goes to two temporary files, waits for it to
 * end, and only then reads both files back into the result. The start conditions are applied in
 * the child before the exec, so the test process keeps its own limits, descriptors and signal
 * handling.
 */
#include "tests/support/run_binary.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/spawn.h"

namespace testing_support {

RunResult run_program(const std::string& exe, const StartConditions& start,
                      const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  // Files rather than pipes: the child cannot block on a full pipe.
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (!out || !err) throw std::runtime_error("tmpfile failed");

  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  const rlimit limit{start.address_space, start.address_space};
  const rlimit descriptors{start.descriptors, start.descriptors};
  const pid_t pid = spawn(words, [&] {
    if (!give_standard(-1, fileno(out), fileno(err), cwd.c_str())) return false;
    // After give_standard, whose dup2 calls would open these descriptors again.
    for (const int fd : start.closed) close(fd);
    for (const int sig : start.ignored) signal(sig, SIG_IGN);
    if (start.descriptors) {
      // Inherited descriptors would take up numbers below the limit and leave the program fewer to
      // open.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) return false;
    }
    return start.address_space == 0 || setrlimit(RLIMIT_AS, &limit) == 0;
  });
  const Ending end = wait_for_end(pid);
  RunResult r;
  r.pid = pid;
  r.out = whole_file(out);
  r.err = whole_file(err);
  r.exit_code = end.exit_code;
  r.signal = end.signal;
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace testing_support
