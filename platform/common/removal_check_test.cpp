/*
 * Runs removal_refused over a table of made-up statuses, so no real file is needed. Every row is
 * compared with the same locked identity, and an empty refusal means the file may go.
 */
#include "platform/common/removal_check.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The file a job locked, and what the name about to go may lead to instead.
TEST(RemovalRefused, OnlyTheLockedWritableRegularFileMayGo) {
  const FileId locked{7, 42};
  // The rows vary kind, permissions and identity. Either half of the identity differing is enough
  // to refuse: {7, 43} and {8, 42} both fail against {7, 42}. Where a foreign file is also
  // read-only, not_that_file is the answer expected.
  const struct {
    const char* what;
    FileKind kind;
    unsigned permissions;
    FileId id;
    std::optional<Removal> refusal;
  } cases[] = {
      {"the locked file", FileKind::regular, 0600, locked, std::nullopt},
      {"the locked file, writable by its owner only", FileKind::regular, 0200, locked,
       std::nullopt},
      {"the locked file made read-only", FileKind::regular, 0444, locked, Removal::read_only},
      {"another file", FileKind::regular, 0600, FileId{7, 43}, Removal::not_that_file},
      {"a file of another device", FileKind::regular, 0600, FileId{8, 42}, Removal::not_that_file},
      {"another, read-only file", FileKind::regular, 0444, FileId{7, 43}, Removal::not_that_file},
      {"a directory with the locked identity", FileKind::directory, 0700, locked,
       Removal::not_that_file},
      {"a link with the locked identity", FileKind::other, 0777, locked, Removal::not_that_file},
  };
  for (const auto& c : cases) {
    FileStatus st;
    st.kind = c.kind;
    st.permissions = c.permissions;
    st.id = c.id;
    EXPECT_EQ(removal_refused(st, locked), c.refusal) << c.what;
  }
}

}  // namespace
}  // namespace platform
