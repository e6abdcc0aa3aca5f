// The real binary started without waiting for it, for tests that act while it
// runs: a second run at the same time, a file changed or a folder swapped
// under it, a console that fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_binary.h"

namespace testing_support {

struct Launch {
  int stdout_fd = -1;          // where standard output goes; -1: a file that out() reads
  bool as_other_user = false;  // run it as the second user of tests/support/other_user.h
};

class BackgroundRun {
 public:
  // Starts the binary with `args` (without argv[0]) in `cwd`, standard input
  // from /dev/null, SIGPIPE at its default as a shell leaves it.
  BackgroundRun(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                Launch launch = {});
  ~BackgroundRun();  // a run not waited for is killed and reaped
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  long pid() const { return pid_; }
  // What it has written to standard output so far (empty with Launch::stdout_fd).
  std::string out() const;
  // Waits until `text` is in what it has written, at most `limit`; true once it is.
  bool wait_until_shown(std::string_view text,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits for its end; out is everything it wrote.
  RunResult wait();

 private:
  long pid_ = 0;
  bool reaped_ = false;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Polls `condition` until it holds, at most `limit`; true once it does. For
// the moment that matters in a run: the tests act on the run right then.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// What a run saw and did when one of its folders was swapped for a link while
// it ran: `seen` is what it had printed when it was held still.
struct SwappedRun {
  std::string seen;
  RunResult result;
};

// Starts the binary with `args` in `cwd`, holds it still (SIGSTOP) once it
// shows `moment`, moves `folder` aside to `folder` + ".orig" and puts a link
// to `link_target` in its place, lets it go on and waits for its end.
SwappedRun run_with_folder_swapped_for_link(const std::vector<std::string>& args,
                                            const std::filesystem::path& cwd,
                                            std::string_view moment,
                                            const std::filesystem::path& folder,
                                            const std::filesystem::path& link_target);

// The same, with whatever `put_in_place` puts at `folder`'s name once it is
// moved aside (a folder of other files, one holding another name of a file
// of the one moved...).
SwappedRun run_with_folder_replaced(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd, std::string_view moment,
                                    const std::filesystem::path& folder,
                                    const std::function<void()>& put_in_place);

// run_corvos2 with the binary run as the second user.
RunResult run_corvos2_as_other_user(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd);

}  // namespace testing_support
