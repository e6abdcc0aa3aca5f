/*
 * Runs the binary as a child whose output goes to nameless temporary files, so that a test can
 * read it both while the child runs and after its end. The constructor makes the files and spawns
 * the child, wait() reaps it and gathers the result, and the destructor kills a child that was not
 * waited for. The folder swaps build on this: they wait for a text, stop the child, rename the
 * folder and let the child go on.
 */
#include "tests/support/background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "tests/support/other_user.h"
#include "tests/support/spawn.h"

namespace testing_support {

namespace {

int temp_fd() {
  char name[] = "/tmp/corvos2-run-XXXXXX";
  // Close-on-exec: another run started meanwhile must not hold this one's file.
  const int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // The file lives on through its descriptors alone and goes away with the last of them, even if
  // the test crashes.
  unlink(name);
  return fd;
}

// Between fork and exec only system calls: the parent may have other threads.
bool prepare_child(const char* cwd, int out, int err, bool other_user) {
  // An ignored signal stays ignored across exec, so the child would inherit the parent's setting.
  signal(SIGPIPE, SIG_DFL);
  // The change of user comes last, and only once give_standard has succeeded.
  return give_standard(-1, out, err, cwd) && (!other_user || become_other_user());
}

}  // namespace

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                             Launch launch) {
  if (launch.stdout_fd < 0) out_fd_ = temp_fd();
  err_fd_ = temp_fd();
  const int out = launch.stdout_fd < 0 ? out_fd_ : launch.stdout_fd;
  pid_ = spawn(corvos2_words(args),
               [&] { return prepare_child(cwd.c_str(), out, err_fd_, launch.as_other_user); });
}

BackgroundRun::~BackgroundRun() {
  // Once reaped, the pid may belong to another process, so it must not be signalled. SIGKILL also
  // ends a child that SIGSTOP holds, as when a folder swap throws halfway.
  if (!reaped_) {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    waitpid(static_cast<pid_t>(pid_), nullptr, 0);
  }
  // Only a file made here is closed; a descriptor given in Launch::stdout_fd stays with the
  // caller.
  if (out_fd_ >= 0) close(out_fd_);
  close(err_fd_);
}

std::string BackgroundRun::out() const { return out_fd_ < 0 ? "" : whole_file(out_fd_); }

RunResult BackgroundRun::wait() {
  const Ending end = wait_for_end(static_cast<pid_t>(pid_));
  // Set before the output is read: should the reading throw, the destructor must leave the pid
  // alone.
  reaped_ = true;
  RunResult r;
  r.pid = pid_;
  r.out = out();
  r.err = whole_file(err_fd_);
  r.exit_code = end.exit_code;
  r.signal = end.signal;
  return r;
}

RunResult run_corvos2_as_other_user(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd) {
  return BackgroundRun(args, cwd, {.as_other_user = true}).wait();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it is tried at least once even with a limit of
  // zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

bool BackgroundRun::wait_until_shown(std::string_view text, std::chrono::milliseconds limit) const {
  return wait_until([&] { return out().find(text) != std::string::npos; }, limit);
}

SwappedRun run_with_folder_swapped_for_link(const std::vector<std::string>& args,
                                            const std::filesystem::path& cwd,
                                            std::string_view moment,
                                            const std::filesystem::path& folder,
                                            const std::filesystem::path& link_target) {
  return run_with_folder_replaced(args, cwd, moment, folder, [&] {
    std::filesystem::create_directory_symlink(link_target, folder);
  });
}

SwappedRun run_with_folder_replaced(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd, std::string_view moment,
                                    const std::filesystem::path& folder,
                                    const std::function<void()>& put_in_place) {
  BackgroundRun run(args, cwd);
  run.wait_until_shown(moment);
  SwappedRun swapped;
  if (kill(static_cast<pid_t>(run.pid()), SIGSTOP) != 0)
    throw std::runtime_error("cannot hold the run still");
  // Read before the rename, so it holds nothing the run printed after the swap.
  swapped.seen = run.out();
  std::filesystem::rename(folder, folder.string() + ".orig");
  put_in_place();
  // A stopped child would not end, and wait() below would block.
  if (kill(static_cast<pid_t>(run.pid()), SIGCONT) != 0)
    throw std::runtime_error("cannot let the run go on");
  swapped.result = run.wait();
  return swapped;
}

}  // namespace testing_support
