#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/directory_entries.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

// In a child: registers "partial" in the scratch directory (its handle opened
// from `opened_as`), then, after `clear` when asked, sends itself SIGTERM.
int interrupted_child(const fs::path& opened_as, bool clear) {
  const pid_t pid = fork();
  if (pid == 0) {
    install_interrupt_cleanup();
    Directory d = open_directory(opened_as.string()).value_or({});
    if (!d || set_partial_output(d, "partial")) _exit(1);
    if (clear) clear_partial_output();
    raise(SIGTERM);
    _exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(InterruptSlot, RemovesTheRegisteredFileInItsDirectory) {
  ScratchDir dir;
  fs::create_directory(dir / "d");
  write_file(dir / "d" / "partial", "half");
  write_file(dir / "partial", "not this one");
  fs::create_directory_symlink("d", dir / "link");
  // The name is taken in the directory that was opened, even once the path
  // leads elsewhere.
  EXPECT_EQ(interrupted_child(dir / "link", false), SIGTERM);
  EXPECT_FALSE(fs::exists(dir / "d" / "partial"));
  EXPECT_TRUE(fs::exists(dir / "partial"));

  write_file(dir / "d" / "partial", "complete");
  EXPECT_EQ(interrupted_child(dir / "d", true), SIGTERM);
  EXPECT_TRUE(fs::exists(dir / "d" / "partial")) << "cleared: nothing removed";
}

// In a child: a SIGTERM (sent from this thread or another) arrives while a
// guard holds interrupts; the file is created and registered only after it.
int signalled_while_held(const fs::path& dir, bool from_other_thread) {
  const pid_t pid = fork();
  if (pid == 0) {
    install_interrupt_cleanup();
    Directory d = open_directory(dir.string()).value_or({});
    {
      HoldInterrupts hold;
      if (from_other_thread)
        std::thread([] { raise(SIGTERM); }).join();
      else
        raise(SIGTERM);
      if (!d) _exit(1);
      const TemporaryFile t = create_temporary_file(d, "partial").value_or(TemporaryFile());
      if (!t.fd || set_partial_output(d, t.name)) _exit(1);
    }
    _exit(2);  // the guard's end must not get here
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(InterruptSlot, ASignalWhileHeldActsWhenTheGuardEnds) {
  for (const bool other_thread : {false, true}) {
    SCOPED_TRACE(other_thread ? "sent on another thread" : "sent on the holding thread");
    ScratchDir dir;
    EXPECT_EQ(signalled_while_held(dir.path(), other_thread), SIGTERM);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the file registered after the signal is removed";
  }
}

}  // namespace
}  // namespace platform
