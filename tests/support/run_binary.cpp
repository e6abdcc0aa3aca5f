#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

// Reads a temporary file written by the child from its start.
std::string slurp(int fd) {
  std::string s;
  char buf[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

RunResult run_program(const std::string& exe, const StartConditions& start,
                      const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  // Files rather than pipes: the child cannot block on a full pipe.
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (!out || !err) throw std::runtime_error("tmpfile failed");

  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0 ||
        chdir(cwd.c_str()) != 0)
      _exit(127);
    for (const int fd : start.closed) close(fd);
    const rlimit limit{start.address_space, start.address_space};
    if (start.address_space != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  RunResult r;
  r.pid = pid;
  r.out = slurp(fileno(out));
  r.err = slurp(fileno(err));
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace

RunResult run_corvos2(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::string& binary) {
  return run_program(binary.empty() ? CORVOS2_BINARY : binary, {}, args, cwd);
}

RunResult run_corvos2_started(const StartConditions& start, const std::vector<std::string>& args,
                              const std::filesystem::path& cwd) {
  return run_program(CORVOS2_BINARY, start, args, cwd);
}

}  // namespace testing_support
