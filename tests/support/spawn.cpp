#include "tests/support/spawn.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

namespace {

// A run starts as from a user's terminal, whoever started the tests: a
// non-interactive shell's background job (`tests &`) inherits SIGINT and
// SIGQUIT ignored, nohup SIGHUP, and a runner may block some; the program
// rightly leaves a signal ignored at its start ignored, so a test of its
// interrupts would then see none come. Only system calls (after fork).
void give_default_signals() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// `fork_it` forks (-1: failed); the child prepares and execs `words`.
template <class Fork>
pid_t start(const std::vector<std::string>& words, const std::function<bool()>& prepare,
            const Fork& fork_it) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork_it();
  if (pid == 0) {
    give_default_signals();
    if (prepare()) execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& words, const std::function<bool()>& prepare) {
  const pid_t pid = start(words, prepare, [] { return fork(); });
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

pid_t spawn_on_terminal(const std::vector<std::string>& words, int& master, const winsize* size,
                        const std::function<bool()>& prepare) {
  return start(words, prepare, [&] { return forkpty(&master, nullptr, nullptr, size); });
}

std::vector<std::string> corvos2_words(const std::vector<std::string>& args) {
  std::vector<std::string> words{CORVOS2_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

bool give_standard(int in, int out, int err, const char* cwd) {
  if (in < 0) in = open("/dev/null", O_RDONLY);
  return in >= 0 && dup2(in, 0) >= 0 && dup2(out, 1) >= 0 && dup2(err, 2) >= 0 && chdir(cwd) == 0;
}

Ending wait_for_end(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  Ending e;
  if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

pid_t spawn_measured(const std::vector<std::string>& words, const std::function<bool()>& prepare) {
  return spawn(words,
               [&] { return prepare() && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0; });
}

namespace {

// The VmHWM line of /proc/<pid>/status, in KiB; 0 without one.
long peak_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::string status = whole_file(fd);
  close(fd);
  const std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

}  // namespace

Ending wait_for_measured_end(pid_t pid) {
  long peak = 0;
  for (int status = 0;;) {
    if (waitpid(pid, &status, 0) < 0) continue;
    if (!WIFSTOPPED(status)) {
      Ending e;
      if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
      e.peak_kib = peak;
      return e;
    }
    int pass_on = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      peak = peak_of(pid);  // ending, its memory still there
    else if (WSTOPSIG(status) == SIGTRAP && peak == 0)
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    else
      pass_on = WSTOPSIG(status);
    ptrace(PTRACE_CONT, pid, nullptr, pass_on);
  }
}

std::string whole_file(int fd) {
  std::string s;
  char buf[65536];
  off_t at = 0;
  // pread leaves the file offset alone, which a child writing through an inherited descriptor
  // shares.
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
    s.append(buf, static_cast<size_t>(n));
  return s;
}

std::string whole_file(std::FILE* f) {
  std::fflush(f);
  return whole_file(fileno(f));
}

}  // namespace testing_support
