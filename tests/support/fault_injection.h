// Runs the real binary under strace, optionally failing one system call with a
// real error number, and returns what strace saw. Faults are injected at the
// system-call level because the C library's streams write through internal
// entry points (fwrite and fflush never call the interposable write()), so a
// preloaded wrapper would miss exactly the writes that matter. strace marks the
// failed call "(INJECTED)" in its log, which is how a test proves its fault
// really fired.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace testing_support {

struct TracedCall {
  std::string name;  // the system call, e.g. "write"
  std::string line;  // strace's whole line (paths of descriptors shown, -y)
  bool injected = false;
};

struct TracedRun {
  RunResult run;
  std::vector<TracedCall> calls;  // in order
};

struct Injection {
  std::string syscall;  // empty: inject nothing
  int when = 0;         // the when-th call of `syscall` (counting from 1) fails
  std::string error;    // e.g. "ENOSPC"
  std::string signal;   // or: deliver this signal (e.g. "SIGKILL") at that call instead
};

// "" when strace can trace the program here, else why not (not installed,
// ptrace refused in this container, the program runs under an emulator).
std::string strace_skip_reason();

// Runs corvos2 with `args` in `cwd` under strace, tracing `syscalls`, with
// `strace_options` added (e.g. "-P" and a path). strace counts each thread's
// calls apart, so a run whose stream conversion writes on its helper thread
// would fail the N-th call of every thread: `single_thread` refuses that
// thread (clone fails; the conversion then writes in line, its documented
// fallback), so that a run's calls are one deterministic sequence. The refused
// clone calls are left out of `calls`.
TracedRun run_traced(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::vector<std::string>& syscalls, const Injection& inject = {},
                     bool single_thread = true,
                     const std::vector<std::string>& strace_options = {});

}  // namespace testing_support
