#include "files/commit_steps/input_closer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "tests/support/scratch_dir.h"

namespace files {
namespace {

using testing_support::ScratchDir;

// Files locked through descriptors of their own: a lock taken through another
// one succeeds only once the first is closed.
struct LockedFiles {
  explicit LockedFiles(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      names.push_back("f" + std::to_string(i));
      testing_support::write_file(dir / names.back(), "x");
      platform::Result<platform::Fd> fd = platform::open_input(*folder, names.back(), true);
      EXPECT_TRUE(fd.has_value());
      EXPECT_FALSE(platform::lock_whole_file(*fd, platform::LockKind::exclusive));
      fds.push_back(std::move(*fd));
    }
  }
  // How many of the files another descriptor can lock now.
  std::size_t lockable() const {
    std::size_t n = 0;
    for (const std::string& name : names) {
      platform::Result<platform::Fd> fd = platform::open_input(*folder, name, false);
      if (fd && !platform::lock_whole_file(*fd, platform::LockKind::shared)) ++n;
    }
    return n;
  }
  ScratchDir dir;
  platform::Result<platform::Directory> folder = platform::open_directory(dir.path().string());
  std::vector<std::string> names;
  std::vector<platform::Fd> fds;
};

TEST(InputCloser, ClosesEveryHandOverAndKeepsTheRoom) {
  LockedFiles first(40), second(40);
  ASSERT_EQ(first.lockable(), 0u);
  InputCloser closer(40);
  closer.close_all(first.fds);
  // The vector is handed back empty, with room for the next batch.
  EXPECT_TRUE(first.fds.empty());
  EXPECT_GE(first.fds.capacity(), 40u);
  closer.close_all(second.fds);
  closer.wait();
  EXPECT_EQ(first.lockable(), 40u);
  EXPECT_EQ(second.lockable(), 40u);
}

TEST(InputCloser, EndingWaitsForTheCloses) {
  LockedFiles files(200);
  {
    InputCloser closer(200);
    closer.close_all(files.fds);
  }
  EXPECT_EQ(files.lockable(), 200u);
}

}  // namespace
}  // namespace files
