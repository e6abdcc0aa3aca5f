/*
 * Checks by table that legacy_mode_word joins one type bit, chosen by the file's kind, to the
 * permission bits.
 */
#include "platform/file_status.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LegacyModeWord, TypeBitAndPermissionBits) {
  const struct {
    FileKind kind;
    unsigned permissions;
    // Regular 0644 is 0x8000 + 0x1a4; other 0600 is 0x2000 + 0x180.
    std::uint16_t word;
  } cases[] = {
      {FileKind::regular, 0644, 0x81a4}, {FileKind::regular, 0444, 0x8124},
      {FileKind::regular, 0700, 0x81c0}, {FileKind::directory, 0777, 0x41ff},
      {FileKind::other, 0600, 0x2180},
  };
  for (const auto& c : cases) {
    FileStatus st;
    st.kind = c.kind;
    st.permissions = c.permissions;
    EXPECT_EQ(legacy_mode_word(st), c.word) << std::oct << c.permissions;
  }
}

}  // namespace
}  // namespace platform
