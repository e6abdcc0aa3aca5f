// strace's log of a whole run (-f -qq -yy, one line per call) read back as
// calls in the order they completed. A call that another thread's event
// interrupted is split by strace into "<unfinished ...>" and "<... resumed>"
// lines; the two halves are joined here, and the call keeps how many calls had
// completed when it began, so that a sync can be held to cover only what
// completed before it started.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct SyscallRecord {
  long pid = 0;
  std::string name;               // e.g. "renameat2"
  std::vector<std::string> args;  // each argument as strace wrote it, blanks trimmed
  long long result = 0;           // the returned value; -1 for a failed call
  bool failed = false;            // returned -1 with an error name
  std::string error;              // e.g. "ENOENT"
  std::string result_path;        // "3</tmp/x>": "/tmp/x"; empty without one
  std::size_t started_after = 0;  // how many records had completed when it began
  std::string line;               // the whole call, joined, for messages
};

// The records of `log`, in the order the calls completed. Lines that are not
// calls (signals, exits) and calls that never returned (exit_group) are left out.
std::vector<SyscallRecord> parse_syscall_log(const std::string& log);

// The number an argument such as "5</tmp/x>" or "AT_FDCWD</tmp>" starts with
// (AT_FDCWD is -100); -1 when it starts with none.
long descriptor_of(std::string_view arg);
// The path inside the first "<...>" of an argument, or "".
std::string annotated_path(std::string_view arg);
// The text of a quoted string argument with strace's escapes undone.
std::string unquoted(std::string_view arg);

}  // namespace testing_support
