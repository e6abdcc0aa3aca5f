#include "files/turn/locked_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/directory.h"
#include "tests/support/locked_input.h"
#include "tests/support/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

// Reading an input whole trusts its status only as far as the reading bears
// it out: a file that grew or shrank since (or that tells no size at all) is
// handed back at its first byte, to be read as any other input.
TEST(ReadWhole, TakesOnlyAFileThatEndsWhereItsStatusSaid) {
  const struct {
    const char* what;
    std::size_t size;
    std::function<void(const fs::path&)> meanwhile;
    bool taken;
  } cases[] = {
      {"as listed", 1000, nullptr, true},
      {"empty", 0, nullptr, true},
      {"at the limit", 4096, nullptr, true},
      {"over the limit", 4097, nullptr, false},
      {"grown", 1000, [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }, false},
      {"shrunk", 1000, [](const fs::path& p) { fs::resize_file(p, 10); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string bytes(c.size, 'x');
    write_file(dir / "in", bytes);
    const platform::Directory d = platform::open_directory(dir.path().string()).value_or({});
    std::optional<LockedInput> in = testing_support::locked_input(d, "in", WillGoAway::no);
    ASSERT_TRUE(in);
    if (c.meanwhile) c.meanwhile(dir / "in");
    ASSERT_EQ(read_whole(*in, 4096), c.taken);
    if (c.taken) {
      ASSERT_TRUE(in->contents);
      EXPECT_FALSE(in->contents->read_failed);
      EXPECT_EQ(std::string(in->contents->bytes.begin(), in->contents->bytes.end()), bytes);
      EXPECT_FALSE(in->fd) << "closed once read";
      EXPECT_TRUE(unchanged(*in, c.size));
    } else {
      EXPECT_FALSE(in->contents);
      ASSERT_TRUE(in->fd);
      EXPECT_EQ(lseek(in->fd.get(), 0, SEEK_CUR), 0) << "handed back at its first byte";
    }
  }
}

TEST(ReadWhole, AFileThatTellsNoSizeIsReadAsAnyOther) {
  const platform::Directory d = platform::open_directory("/proc/self").value_or({});
  std::optional<LockedInput> in =
      d ? testing_support::locked_input(d, "status", WillGoAway::no) : std::nullopt;
  if (!in || in->before.size != 0) GTEST_SKIP() << "no /proc/self/status of size 0 to read";
  EXPECT_FALSE(read_whole(*in, 4096));
  EXPECT_TRUE(in->fd);
}

}  // namespace
}  // namespace files
