#include "files/turn/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/table_rows.h"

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

std::shared_ptr<ListedDirectory> folder(const FileId& id) {
  auto d = std::make_shared<ListedDirectory>();
  d->id = id;
  return d;
}

// Many names in a few folders and many outputs on two devices, past every
// growth of the tables: each taken name is met again (also through another
// spelling of its folder), and nothing that differs from one of them in its
// folder, its name, its device or its number is.
TEST(RunRecord, EachNameAndOutputExactlyAsAdded) {
  const std::shared_ptr<ListedDirectory> folders[] = {folder({1, 10}), folder({1, 11}),
                                                      folder({2, 10})};
  const std::shared_ptr<ListedDirectory> spelt_again = folder({1, 10});
  constexpr std::size_t count = 30000;
  const auto name_of = [](std::size_t i) {
    return "f" + std::to_string(i) + std::string(i % 40, 'x');
  };
  // First every name, then each again where it was taken (or through the
  // other spelling), in another folder, and longer.
  FileList list;
  for (std::size_t i = 0; i < count; ++i) list.add(folders[i % 3], name_of(i), true);
  list.add(folders[0], "unused", true);
  for (std::size_t i = 0; i < count; ++i) {
    list.add(i % 3 == 0 && i % 2 == 0 ? spelt_again : folders[i % 3], name_of(i), true);
    list.add(folders[(i + 1) % 3], name_of(i), true);
    list.add(folders[i % 3], name_of(i) + "y", true);
  }
  list.add(folders[0], "unused", true);
  const std::size_t again = count + 1;

  RunRecord record;
  record.prepare_for(list);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_FALSE(record.took_name(i)) << "nothing before it";
    record.add(i, name_taken());
    const std::uint64_t device = 1 + i % 2;
    record.add(i, output({device, 1000 + i}));
  }
  record.add(count, output({3, std::numeric_limits<std::uint64_t>::max()}));
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(record.took_name(again + 3 * i));
    ASSERT_FALSE(record.took_name(again + 3 * i + 1)) << "another folder";
    ASSERT_FALSE(record.took_name(again + 3 * i + 2)) << "a longer name";
    const std::uint64_t device = 1 + i % 2;
    ASSERT_TRUE(record.made({device, 1000 + i}));
    ASSERT_FALSE(record.made({3 - device, 1000 + i})) << "the same number on the other device";
  }
  EXPECT_FALSE(record.took_name(list.size() - 1)) << "a job that took no name";
  EXPECT_FALSE(record.made({1, 999}));
  EXPECT_FALSE(record.made({1, 0}));
  EXPECT_TRUE(record.made({3, std::numeric_limits<std::uint64_t>::max()}));
  EXPECT_FALSE(record.made({3, 0}));
}

// Names the record must tell apart whole, and a name listed many times: once
// any of its entries has it taken, every later one is met, whichever the
// first was.
struct NameRow {
  const char* name;
  std::vector<std::string> listed;  // all in one folder, in this order
  std::vector<std::size_t> taken;   // the entries whose jobs took their names
  std::vector<bool> met;            // took_name of each entry at its turn
};

void PrintTo(const NameRow& r, std::ostream* os) { *os << r.name; }

class RunRecordNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(RunRecordNames, MetOnlyWhereTheSameNameWasTaken) {
  const NameRow& row = GetParam();
  const std::shared_ptr<ListedDirectory> dir = folder({5, 50});
  FileList list;
  for (const std::string& n : row.listed) list.add(dir, n, true);
  RunRecord record;
  record.prepare_for(list);
  ASSERT_EQ(row.met.size(), row.listed.size());
  // Each entry at its turn, then what its job left.
  for (std::size_t i = 0; i < row.listed.size(); ++i) {
    EXPECT_EQ(record.took_name(i), row.met[i]) << i;
    const bool takes = std::find(row.taken.begin(), row.taken.end(), i) != row.taken.end();
    record.add(i, takes ? name_taken() : JobTraces{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RunRecordNames,
    ::testing::Values(
        NameRow{"a name and its prefix", {"ab", "a", "ab", "a"}, {0}, {false, false, true, false}},
        NameRow{"a byte past the end of the shorter",
                {std::string("a\0", 2), "a", std::string("a\0", 2)},
                {1},
                {false, false, false}},
        NameRow{"bytes above 127 and control bytes",
                {"\xff\xfe", "\x01\x1f", "\xff\xfe", "\x01\x1f"},
                {0},
                {false, false, true, false}},
        NameRow{"long names differing in their last byte",
                {std::string(4000, 'n') + "a", std::string(4000, 'n') + "b",
                 std::string(4000, 'n') + "a", std::string(4000, 'n') + "b"},
                {1},
                {false, false, false, true}},
        NameRow{"taken by its second listing, met by the third",
                {"x", "x", "x", "x"},
                {1},
                {false, false, true, true}},
        NameRow{"listed once, never met", {"only"}, {0}, {false}}),
    testing_support::RowName());

// Output numbers on one device as file systems give them, and as they may:
// each found exactly, and no number beside it, whether it is near the
// device's first output (within 2^31) or anywhere else.
struct OutputRow {
  const char* name;
  std::function<std::vector<std::uint64_t>()> made;  // in the order made
};

void PrintTo(const OutputRow& r, std::ostream* os) { *os << r.name; }

class RunRecordOutputs : public ::testing::TestWithParam<OutputRow> {};

TEST_P(RunRecordOutputs, EachNumberExactlyAsMade) {
  const std::vector<std::uint64_t> made = GetParam().made();
  FileList list;
  const std::shared_ptr<ListedDirectory> dir = folder({4, 40});
  for (std::size_t i = 0; i < made.size(); ++i) list.add(dir, "n" + std::to_string(i), true);
  RunRecord record;
  record.prepare_for(list);
  for (std::size_t i = 0; i < made.size(); ++i) record.add(i, output({9, made[i]}));
  const std::set<std::uint64_t> all(made.begin(), made.end());
  for (const std::uint64_t n : made) {
    ASSERT_TRUE(record.made({9, n})) << n;
    ASSERT_FALSE(record.made({8, n})) << n << " on another device";
    for (const std::uint64_t beside : {n - 1, n + 1})
      ASSERT_EQ(record.made({9, beside}), all.count(beside) != 0) << beside;
  }
}

constexpr std::uint64_t half = std::uint64_t{1} << 31;
constexpr std::uint64_t last = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Rows, RunRecordOutputs,
    ::testing::Values(
        OutputRow{"numbers near the first, one after another",
                  [] {
                    std::vector<std::uint64_t> v;
                    for (std::uint64_t i = 0; i < 5000; ++i) v.push_back(700000 + 3 * i);
                    return v;
                  }},
        OutputRow{"the edges of near, and past them",
                  [] {
                    const std::uint64_t base = 1000000000000;
                    return std::vector<std::uint64_t>{
                        base, base + half - 1, base + half, base - half + 1, base - half, 0, last};
                  }},
        OutputRow{"the first the largest number, then the smallest",
                  [] { return std::vector<std::uint64_t>{last, 0, 1, last - 2, half, half + 1}; }},
        OutputRow{"numbers spread over the whole range",
                  [] {
                    std::vector<std::uint64_t> v;
                    for (std::uint64_t i = 1; i <= 3000; ++i)
                      v.push_back(i * 0x9E3779B97F4A7C15ull);
                    v.push_back(last);
                    return v;
                  }}),
    testing_support::RowName());

// A run whose list is empty, or whose outputs all go to one device, still
// records them all; more outputs than the list has entries are recorded too.
TEST(RunRecord, OutputsBeyondTheEntriesStillRecorded) {
  RunRecord record;
  record.prepare_for(FileList{});
  for (std::uint64_t i = 0; i < 500; ++i) record.add(0, output({7, 2 * i}));
  for (std::uint64_t i = 0; i < 500; ++i) {
    ASSERT_TRUE(record.made({7, 2 * i})) << i;
    ASSERT_FALSE(record.made({7, 2 * i + 1})) << i;
  }
  EXPECT_FALSE(record.took_name(0));
}

}  // namespace
}  // namespace files
