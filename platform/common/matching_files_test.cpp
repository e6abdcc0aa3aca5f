/*
 * Checks that a MatchingFiles pool gives back the names and regular flags put into it. A row's
 * function builds the pairs, which serve twice: as the input to add and, sorted with the standard
 * library, as the expected result. The test reads by index before the sort and by iteration after
 * it. The large rows aim at the borders between the pool's chunks, which double from 4 KiB up to 1
 * MiB.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/search.h"
#include "tests/support/table_rows.h"

namespace platform {
namespace {

struct Row {
  const char* name;
  std::function<std::vector<std::pair<std::string, bool>>()> added;  // in listing order
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class MatchingFilesKept : public ::testing::TestWithParam<Row> {};

// Every name comes back byte for byte with its kind, before sorting in the
// order added and after it in byte order, wherever it fell in the pool.
TEST_P(MatchingFilesKept, EachNameAsAddedThenInByteOrder) {
  std::vector<std::pair<std::string, bool>> added = GetParam().added();
  MatchingFiles found;
  for (const auto& [name, regular] : added) found.add(name, regular);
  ASSERT_EQ(found.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(found[i].name, added[i].first) << i;
    ASSERT_EQ(found[i].regular, added[i].second) << i;
  }
  found.sort_by_name();
  std::stable_sort(added.begin(), added.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t i = 0;
  for (const MatchingFile f : found) {
    ASSERT_EQ(f.name, added[i].first) << i;
    ASSERT_EQ(f.regular, added[i].second) << i;
    ++i;
  }
  EXPECT_EQ(i, added.size());
}

constexpr std::size_t mib = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Rows, MatchingFilesKept,
    ::testing::Values(Row{"none", [] { return std::vector<std::pair<std::string, bool>>{}; }},
                      Row{"bytes that matter: high bytes after low, none, prefixes first",
                          [] {
                            // Bytes compare as unsigned, so the sorted order is 0x01, "A", "a",
                            // "a" with a NUL, "a b%s", "ab", "a" with 0xff, "z", and the 0xc3 name
                            // last. The explicit length 2 keeps the NUL in the name.
                            return std::vector<std::pair<std::string, bool>>{
                                {"\xc3\xa9", true}, {"z", false},     {std::string("a\0", 2), true},
                                {"a", false},       {"\x01", true},   {"a\xff", false},
                                {"A", true},        {"a b%s", false}, {"ab", true}};
                          }},
                      Row{"many names past every growth of the pool",
                          [] {
                            std::vector<std::pair<std::string, bool>> v;
                            // 7919 and 40000 share no factor, so the numbers are 0 to 39999, once
                            // each and out of order: "0", "7919x", "15838xx". With the padding
                            // they come to about 2.1 million bytes, more than one largest chunk
                            // holds.
                            for (std::size_t i = 0; i < 40000; ++i)
                              v.push_back(
                                  {std::to_string((i * 7919) % 40000) + std::string(i % 97, 'x'),
                                   i % 3 == 0});
                            return v;
                          }},
                      Row{"a name longer than the largest chunk between short ones",
                          [] {
                            // The "L" name gets a chunk of its own, already past the size where
                            // another name may begin, so "b" opens a new one. The "K" name no
                            // longer fits beside "b" and fills the next chunk exactly.
                            return std::vector<std::pair<std::string, bool>>{
                                {"m", true},
                                {std::string(mib + 5, 'L'), false},
                                {"b", true},
                                {std::string(mib, 'K'), true},
                                {"a", false}};
                          }}),
    testing_support::RowName());

// A name longer than any file system gives is refused as memory would be.
TEST(MatchingFiles, ANameOfEightMebibytesIsRefused) {
  MatchingFiles found;
  found.add("kept", true);
  // 8 MiB is 2^23, the first length that an entry's 23 length bits cannot hold. The throw comes
  // before the pool is touched, so the earlier name stays readable.
  EXPECT_THROW(found.add(std::string(8 * mib, 'z'), true), std::bad_alloc);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "kept");
}

}  // namespace
}  // namespace platform
