// The one way the Linux tests start a program: every runner (run_corvos2, a
// background run, a run under a descriptor limit, a password on a terminal)
// forks and execs through spawn() (or spawn_on_terminal()) and reaps through
// wait_for_end().
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct winsize;

namespace testing_support {

// Forks; the child, every signal at its default action and none blocked (as
// from a user's terminal, however the tests were started), runs `prepare`
// (system calls only: the parent may have other threads), then execs `words`
// (words[0] is the program's path). A
// `prepare` that returns false, or a failed exec, ends the child with 127.
pid_t spawn(const std::vector<std::string>& words, const std::function<bool()>& prepare);

// spawn() with the child on a new pseudo-terminal (its controlling terminal
// and standard descriptors), `size` its window unless null; `master` is the
// test's side. -1 when no terminal can be had.
pid_t spawn_on_terminal(const std::vector<std::string>& words, int& master, const winsize* size,
                        const std::function<bool()>& prepare);

// `args` after the binary built with the tests.
std::vector<std::string> corvos2_words(const std::vector<std::string>& args);

// For `prepare`: descriptors 0, 1 and 2 become `in` (-1: /dev/null), `out`
// and `err`, and the working folder `cwd`.
bool give_standard(int in, int out, int err, const char* cwd);

struct Ending {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  long peak_kib = 0;   // with wait_for_measured_end: its own peak resident memory, KiB
};
Ending wait_for_end(pid_t pid);

// spawn() for a run whose memory is measured: the child is traced, so that
// its own peak (not the forking test's, which the system's accounting of
// children includes) is read as it ends; wait_for_measured_end reaps it.
pid_t spawn_measured(const std::vector<std::string>& words, const std::function<bool()>& prepare);
Ending wait_for_measured_end(pid_t pid);

// Everything in the file `f` (or descriptor `fd`) from its start.
std::string whole_file(std::FILE* f);
std::string whole_file(int fd);

}  // namespace testing_support
