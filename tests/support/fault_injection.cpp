/*
 * Wraps the test binary in an strace command line, runs it and turns the log into a list of calls.
 * The log goes to a scratch folder made for that run, and it is read only once the run has ended.
 * run_corvos2 starts strace in place of the binary, so the exit code and output in the result come
 * by way of strace. A trial trace of /bin/true, made through the same route, decides whether
 * tracing works here.
 */
#include "tests/support/fault_injection.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace testing_support {

namespace {

const char* const strace_path = "/usr/bin/strace";

// A line counts as a call when a name stands between the first blank and the first "(". "123
// write(1, ...) = 5" gives "write", while "123 +++ exited with 0 +++" has no "(" and is dropped.
std::vector<TracedCall> parse_log(const std::string& log) {
  std::vector<TracedCall> calls;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // "PID name(args) = result", from -f with -o.
    const std::size_t sp = line.find(' ');
    const std::size_t paren = line.find('(');
    if (sp == std::string::npos || paren == std::string::npos || paren < sp) continue;
    // strace pads short process ids, so several blanks may precede the name.
    std::size_t start = sp;
    while (start < line.size() && line[start] == ' ') ++start;
    if (start >= paren) continue;
    TracedCall c;
    c.name = line.substr(start, paren - start);
    c.line = line;
    c.injected = line.find("(INJECTED)") != std::string::npos;
    calls.push_back(std::move(c));
  }
  return calls;
}

}  // namespace

std::string strace_skip_reason() {
  // The static makes the trial run happen once per process; later callers get the stored answer.
  static const std::string reason = [] {
#ifdef CORVOS2_EMULATOR
    // The emulator's own calls (its loader, its threads, the target's
    // libraries) would be counted and failed among the program's.
    return std::string("the program runs under " CORVOS2_EMULATOR
                       ", whose own system calls strace would see among the program's");
#endif
    if (access(strace_path, X_OK) != 0) return std::string("strace is not installed");
    ScratchDir dir;
    const RunResult r = run_corvos2({"-f", "-qq", "-o", (dir / "log").string(), "/bin/true"},
                                    dir.path(), strace_path);
    // strace passes on the exit code of the program it traced, and /bin/true gives 0, so another
    // code means the tracing failed.
    if (r.exit_code != 0) return "strace cannot trace here: " + r.err;
    return std::string();
  }();
  return reason;
}

TracedRun run_traced(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::vector<std::string>& syscalls, const Injection& inject,
                     bool single_thread, const std::vector<std::string>& strace_options) {
  ScratchDir logdir;
  const std::string log = (logdir / "strace.log").string();
  std::string trace = "trace=";
  for (std::size_t i = 0; i < syscalls.size(); ++i) trace += (i ? "," : "") + syscalls[i];
  if (single_thread) trace += ",clone,clone3";
  // LeakSanitizer cannot run under a tracer and would fail a sanitizer build's run.
  std::vector<std::string> words{"-f",
                                 "-qq",
                                 "-y",
                                 "-e",
                                 "signal=none",
                                 "-o",
                                 log,
                                 "-e",
                                 trace,
                                 "-E",
                                 "ASAN_OPTIONS=detect_leaks=0"};
  words.insert(words.end(), strace_options.begin(), strace_options.end());
  // Both rules are needed: on ENOSYS from clone3 the C library falls back to clone, and EAGAIN
  // there makes the thread creation fail.
  if (single_thread)
    words.insert(words.end(),
                 {"-e", "inject=clone3:error=ENOSYS", "-e", "inject=clone:error=EAGAIN"});
  if (!inject.syscall.empty()) {
    // {"write", 3, "ENOSPC"} becomes "inject=write:error=ENOSPC:when=3". A signal wins over an
    // error when both are set.
    std::string rule = "inject=" + inject.syscall + ":";
    rule += inject.signal.empty() ? "error=" + inject.error : "signal=" + inject.signal;
    rule += ":when=" + std::to_string(inject.when);
    words.insert(words.end(), {"-e", rule});
  }
  // strace takes the first word that is no option as the program, so its own options must all
  // stand before this one.
  words.push_back(CORVOS2_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  TracedRun t;
  t.run = run_corvos2(words, cwd, strace_path);
  t.calls = parse_log(read_file(log));
  if (single_thread)
    std::erase_if(t.calls,
                  [](const TracedCall& c) { return c.name == "clone" || c.name == "clone3"; });
  return t;
}

}  // namespace testing_support
