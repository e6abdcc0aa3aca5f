/*
 * Runs a step as a second user in a forked child, so that the test process keeps its own identity,
 * and reports the result through the child's exit code.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::string other_user_skip_reason() {
  if (geteuid() != 0) return "needs root to act as a second user";
  if (!as_other_user([] { return access(CORVOS2_BINARY, X_OK) == 0; }))
    return "the second user cannot run the binary (a private build directory?)";
  return "";
}

bool become_other_user() {
  // Groups first: once the user id is gone, the groups can no longer be changed.
  const gid_t groups[] = {other_member_gid};
  return setgroups(1, groups) == 0 && setgid(other_gid) == 0 && setuid(other_uid) == 0 &&
         geteuid() == other_uid;
}

bool as_other_user(const std::function<bool()>& step) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  // _exit skips the exit handlers and buffered output that the child copied from the test process.
  if (pid == 0) _exit(become_other_user() && step() ? 0 : 1);
  int status = 0;
  // Waits again when a signal interrupts the call.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
