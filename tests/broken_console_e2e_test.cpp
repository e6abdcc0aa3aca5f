// The real binary writing its report where writes fail: a pipe whose reader
// has gone, a full device. A file's steps are never cut in half by the
// console; the run stops before the next file, and its exit code says that
// the report was lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct Console {
  const char* what;
  int (*open_write_end)();  // a descriptor whose writes fail, or -1
};

void PrintTo(const Console& c, std::ostream* os) { *os << c.what; }

class BrokenConsole : public ::testing::TestWithParam<Console> {};

// With /o on a path long enough that its lines overflow the output buffer in
// the middle of the file's steps, the input's name ends up holding the
// converted data, no temporary name is left, and the next file is not begun.
TEST_P(BrokenConsole, FileStepsCompleteThenTheRunStops) {
  ScratchDir dir;
  fs::path deep;
  for (int i = 0; i < 7; ++i) deep /= std::string(200, static_cast<char>('a' + i));
  fs::create_directories(dir / deep);
  const fs::path input = deep / "letter.txt";
  write_file(dir / input, "replaced in place");
  write_file(dir / "next.txt", "not begun");
  const int fd = GetParam().open_write_end();
  ASSERT_GE(fd, 0);
  BackgroundRun run({"/p", password, "/e", "/o", input.string(), "next.txt"}, dir.path(),
                    {.stdout_fd = fd});
  close(fd);
  const RunResult r = run.wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(listing(dir / deep), "letter.txt");
  EXPECT_EQ(fs::exists(dir / input) ? read_file(dir / input) : "(missing)",
            enc("replaced in place"));
  EXPECT_EQ(read_file(dir / "next.txt"), "not begun");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, BrokenConsole,
                         ::testing::Values(Console{"pipe_without_reader",
                                                   [] {
                                                     int ends[2];
                                                     if (pipe(ends) != 0) return -1;
                                                     close(ends[0]);
                                                     return ends[1];
                                                   }},
                                           Console{"full_device",
                                                   [] { return open("/dev/full", O_WRONLY); }}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace testing_support
