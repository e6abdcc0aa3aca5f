#include "files/turn/run_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace files {
namespace {

using platform::FileId;

JobTraces name_taken() {
  JobTraces t;
  t.input_name_taken = true;
  return t;
}

JobTraces output(const FileId& id) {
  JobTraces t;
  t.named_output = id;
  return t;
}

// Many names in a few folders and many outputs on two devices, past every
// growth of the tables and chunks of the pool: each is found, and nothing
// that differs from one of them in its folder, its name, its device or its
// number is.
TEST(RunRecord, EachNameAndOutputExactlyAsAdded) {
  RunRecord record;
  const FileId folders[] = {{1, 10}, {1, 11}, {2, 10}};
  constexpr int count = 30000;
  const auto name_of = [](int i) { return "f" + std::to_string(i) + std::string(i % 40, 'x'); };
  for (int i = 0; i < count; ++i) {
    record.add(folders[i % 3], name_of(i), name_taken());
    record.add(
        {1 + static_cast<std::uint64_t>(i % 2), 0}, "unused",
        output({1 + static_cast<std::uint64_t>(i % 2), 1000 + static_cast<std::uint64_t>(i)}));
  }
  record.add({1, 10}, "only an output", output({3, std::numeric_limits<std::uint64_t>::max()}));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(record.took_name(folders[i % 3], name_of(i)));
    ASSERT_FALSE(record.took_name(folders[(i + 1) % 3], name_of(i))) << "another folder";
    ASSERT_FALSE(record.took_name(folders[i % 3], name_of(i) + "y")) << "a longer name";
    const std::uint64_t device = 1 + static_cast<std::uint64_t>(i % 2);
    ASSERT_TRUE(record.made({device, 1000 + static_cast<std::uint64_t>(i)}));
    ASSERT_FALSE(record.made({3 - device, 1000 + static_cast<std::uint64_t>(i)}))
        << "the same number on the other device";
  }
  EXPECT_FALSE(record.took_name({1, 10}, "unused")) << "a job that took no name";
  EXPECT_FALSE(record.took_name({9, 9}, name_of(0))) << "a folder no name was taken in";
  EXPECT_FALSE(record.made({1, 999}));
  EXPECT_FALSE(record.made({1, 0}));
  EXPECT_TRUE(record.made({3, std::numeric_limits<std::uint64_t>::max()}));
  EXPECT_FALSE(record.made({3, 0}));
}

}  // namespace
}  // namespace files
