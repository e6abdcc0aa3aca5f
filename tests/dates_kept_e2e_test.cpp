// Every output keeps its input's dates, as file tools do: the modification
// time, and the access time as it was before the run read the input, to the
// nanosecond where the file system keeps them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

using testing_support::run_corvos2;
using testing_support::ScratchDir;
using testing_support::write_file;

struct DatesCase {
  const char* name;
  std::vector<std::string> switches;
  const char* output;  // where the converted copy ends up
};

void PrintTo(const DatesCase& c, std::ostream* os) { *os << c.name; }

class DatesKept : public ::testing::TestWithParam<DatesCase> {};

TEST_P(DatesKept, OutputTakesTheInputsTimes) {
  const DatesCase& c = GetParam();
  ScratchDir dir;
  write_file(dir / "notes.txt", std::string(5000, 'n'));
  const struct timespec times[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "notes.txt").c_str(), times, 0), 0);

  std::vector<std::string> args = {"/p", "sunfish", "/e"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  args.push_back("notes.txt");
  const auto r = run_corvos2(args, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;

  struct stat st;
  ASSERT_EQ(stat((dir / c.output).c_str(), &st), 0) << r.out;
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DatesKept,
                         ::testing::Values(DatesCase{"in_cod", {}, "Cod/notes.txt"},
                                           DatesCase{"m", {"/m"}, "Cod/notes.txt"},
                                           DatesCase{"o", {"/o"}, "notes.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
