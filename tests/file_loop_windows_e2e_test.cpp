// Whole runs of the real binary on Windows that only Windows can start: a
// process without a standard handle. The file-loop table both systems share
// is in file_loop_e2e_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/folder.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace {

using namespace testing_support;

struct MissingHandles {
  const char* name;
  std::vector<int> closed;
  std::vector<std::string> args;
  std::string files;  // Folder::listing() afterwards
  std::string output;
};

void PrintTo(const MissingHandles& c, std::ostream* os) { *os << c.name; }

const MissingHandles missing_handles[] = {
    {"standard output",
     {1},
     {"/e", "/m", "a\\*.txt", "b\\y"},
     "a/ a/notes.md b/ b/Cod/ b/Cod/y",
     "b/Cod/y"},
    {"standard input and output",
     {0, 1},
     {"/e", "/m", "b\\y"},
     "a/ a/notes.md b/ b/Cod/ b/Cod/y",
     "b/Cod/y"},
};

class MissingStandardHandles : public ::testing::TestWithParam<MissingHandles> {};

// A process started without a standard handle gets the NUL device there, so
// that no file of the run takes the descriptor standard output writes to.
TEST_P(MissingStandardHandles, OutputGoesToNoFile) {
  const MissingHandles& c = GetParam();
  ScratchDir scratch;
  const Folder d(scratch.path());
  d.dir("a");
  d.file("a/notes.md", "no .txt here");
  d.dir("b");
  d.file("b/y", "alpha");
  std::vector<std::string> args{"/p", password};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto r =
      run_corvos2_started({.closed = c.closed, .address_space = 0}, args, scratch.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(d.listing(), c.files);
  EXPECT_EQ(d.read(c.output), enc("alpha")) << "the report went into no file";
}

INSTANTIATE_TEST_SUITE_P(Windows, MissingStandardHandles, ::testing::ValuesIn(missing_handles),
                         RowName());

}  // namespace
