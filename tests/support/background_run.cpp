#include "tests/support/background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/other_user.h"

namespace testing_support {

namespace {

int temp_fd() {
  char name[] = "/tmp/corvos2-run-XXXXXX";
  // Close-on-exec: another run started meanwhile must not hold this one's file.
  const int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(name);
  return fd;
}

std::string whole(int fd) {
  std::string s;
  char buf[65536];
  off_t at = 0;
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
    s.append(buf, static_cast<size_t>(n));
  return s;
}

// Between fork and exec only system calls: the parent may have other threads.
[[noreturn]] void exec_child(char* const* argv, const char* cwd, int out, int err,
                             bool other_user) {
  signal(SIGPIPE, SIG_DFL);
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd) != 0 ||
      (other_user && !become_other_user()))
    _exit(127);
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                             Launch launch) {
  if (launch.stdout_fd < 0) out_fd_ = temp_fd();
  err_fd_ = temp_fd();
  std::vector<std::string> words{CORVOS2_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0)
    exec_child(argv.data(), cwd.c_str(), launch.stdout_fd < 0 ? out_fd_ : launch.stdout_fd, err_fd_,
               launch.as_other_user);
  pid_ = pid;
}

BackgroundRun::~BackgroundRun() {
  if (!reaped_) {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    waitpid(static_cast<pid_t>(pid_), nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  close(err_fd_);
}

std::string BackgroundRun::out() const { return out_fd_ < 0 ? "" : whole(out_fd_); }

RunResult BackgroundRun::wait() {
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0) {
  }
  reaped_ = true;
  RunResult r;
  r.pid = pid_;
  r.out = out();
  r.err = whole(err_fd_);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

RunResult run_corvos2_as_other_user(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd) {
  return BackgroundRun(args, cwd, {.as_other_user = true}).wait();
}

}  // namespace testing_support
