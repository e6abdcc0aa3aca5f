/*
 * Checks the commit policy's answers against two tables, with no files, threads or descriptors
 * involved, since the policy only computes from what it is told. In the first, a row describes one
 * file and what waits, and a single parameterized test puts the policy's per-file questions to it.
 * In the second, a row gives the descriptors left, and its test follows them through
 * batch_capacity into the sizes and behind-or-here choices of a CommitPolicy. Many rows sit
 * directly on a bound or one step off it, so changing a constant or a comparison in the policy
 * means changing rows here too.
 */
#include "files/commit/commit_policy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "tests/support/table_rows.h"

namespace files {
namespace {

using testing_support::RowName;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// A file as the policy meets it, and every answer it gives about it.
struct Decision {
  const char* name;
  // Goes straight to CommitPolicy as a count of files; batch_capacity has no part in these rows.
  std::size_t capacity;
  bool inputs_stay;
  FileFacts file;
  Waiting waiting;          // before it joins, and once it has (its count)
  std::uint64_t unwritten;  // pending bytes since the last writeback, its own counted
  // The answers.
  bool alone;
  bool full_before;
  CommitNow after;
  bool tries_again;  // had its output found no room
  bool writes_back;  // converted
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Decision; a failure then shows the row's name instead of the struct's raw bytes.
void PrintTo(const Decision& d, std::ostream* os) { *os << d.name; }

// The size counts in the byte rows: with 1000 bytes, 64 MiB - 1000 waiting comes to the bound
// exactly and 64 MiB - 999 passes it by one.
constexpr FileFacts small{.has_input = true, .size = 1000, .links = 1};

// Changes a copy, so `small` stays the same for the other rows. The plain function pointer accepts
// only lambdas without captures.
FileFacts with(FileFacts f, void (*change)(FileFacts&)) {
  change(f);
  return f;
}

// Rows about file counts leave the bytes at 0, which keeps the byte bound from deciding them.
Waiting waiting(std::size_t files, std::uint64_t bytes = 0, bool behind = false) {
  return {files, bytes, behind};
}

// The answers, in the order of the fields: alone, full before, after joining,
// tried again, written back.
Decision row(const char* name, std::size_t capacity, bool inputs_stay, FileFacts file, Waiting w,
             std::uint64_t unwritten, bool alone, bool full_before, CommitNow after,
             bool tries_again, bool writes_back) {
  // Filled by position, so this order must match the fields of Decision: two neighbouring bools
  // swapped would still compile.
  return {name,  capacity,    inputs_stay, file,        w,          unwritten,
          alone, full_before, after,       tries_again, writes_back};
}

constexpr bool yes = true, no = false;
// `waits` stands for CommitNow::no because `no` is already the bool above.
constexpr CommitNow waits = CommitNow::no, here = CommitNow::here, full = CommitNow::full;

// With capacity 100, a batch is full at 50 files where inputs stay and at 100 where they go; hence
// waiting(50) is full in one row and still waits in another.
const Decision decisions[] = {
    row("small. A small file joins the batch and waits", 100, yes, small, waiting(3, 3000), 8 * MiB,
        no, no, waits, yes, yes),
    row("first. The run's first file goes alone", 100, yes,
        with(small, [](FileFacts& f) { f.first = true; }), waiting(0), 8 * MiB, yes, no, here, no,
        no),
    row("capacity one. Every file goes alone where a batch holds one", 1, yes, small,
        waiting(0, 0, true), 8 * MiB, yes, no, here, no, no),
    row("takes long. A file whose conversion takes long goes alone", 100, yes,
        with(small, [](FileFacts& f) { f.takes_long = true; }), waiting(3, 3000), 8 * MiB, yes, no,
        here, no, no),
    row("other names. An input with two names is committed once it joined", 100, yes,
        with(small, [](FileFacts& f) { f.links = 2; }), waiting(3, 3000), 0, no, no, here, yes, no),
    row("named output. An output whose temporary name outlives the process goes alone", 100, yes,
        with(small, [](FileFacts& f) { f.output_outlives_process = true; }), waiting(3, 3000),
        8 * MiB, yes, no, here, no, no),
    row("tried again. A file converted again after it found no room goes alone", 100, no,
        with(small, [](FileFacts& f) { f.tried_again = true; }), waiting(0), 0, yes, no, here, no,
        no),
    row("bytes passed. The batch is full before a file that would pass 64 MiB", 100, yes, small,
        waiting(10, 64 * MiB - 999), 0, no, yes, waits, yes, no),
    row("bytes reached. A file that reaches 64 MiB exactly joins", 100, yes, small,
        waiting(10, 64 * MiB - 1000), 0, no, no, waits, yes, no),
    row("bytes, none waiting. A file joins an empty batch whatever its size", 100, yes, small,
        waiting(0, 64 * MiB), 0, no, no, waits, no, no),
    row("no input. A file without an input passes no bound and has no names", 100, yes,
        FileFacts{.links = 2}, waiting(10, 64 * MiB), 0, no, no, waits, yes, no),
    row("half full behind. Half the capacity fills a batch where commits may go behind", 100, yes,
        small, waiting(50), 0, no, no, full, yes, no),
    row("below half. One file fewer waits", 100, yes, small, waiting(49), 0, no, no, waits, yes,
        no),
    row("half full in place. Where inputs go, half the capacity still waits", 100, no, small,
        waiting(50), 0, no, no, waits, yes, no),
    row("full in place. Where inputs go, the whole capacity fills a batch", 100, no, small,
        waiting(100), 0, no, no, full, yes, no),
    row("no room, none waiting. Nothing to wait for: not tried again", 100, yes, small, waiting(0),
        0, no, no, waits, no, no),
    row("no room, one behind. Tried again after the commit behind", 100, yes, small,
        waiting(0, 0, true), 0, no, no, waits, yes, no),
    row("writeback short. Below 8 MiB nothing is written back", 100, yes, small, waiting(3, 3000),
        8 * MiB - 1, no, no, waits, yes, no),
};

class CommitDecisions : public ::testing::TestWithParam<Decision> {};

// One `waiting` serves all the questions, though the queue asks full_before before the file joins
// and after_joining once it is counted. A row's count is therefore chosen for the answer it is
// about.
TEST_P(CommitDecisions, AnswersAsTheRowSays) {
  const Decision& d = GetParam();
  const CommitPolicy policy(d.capacity, d.inputs_stay);
  EXPECT_EQ(policy.goes_alone(d.file), d.alone);
  EXPECT_EQ(policy.full_before(d.file, d.waiting), d.full_before);
  EXPECT_EQ(policy.after_joining(d.file, d.waiting), d.after);
  EXPECT_EQ(policy.tries_again_alone(d.file, true, d.waiting), d.tries_again);
  // Holds for every row: without a lack of room there is no second conversion, whatever waits.
  EXPECT_FALSE(policy.tries_again_alone(d.file, false, d.waiting)) << "it found room";
  EXPECT_EQ(policy.writes_back(d.file, true, d.unwritten), d.writes_back);
  EXPECT_FALSE(policy.writes_back(d.file, false, d.unwritten)) << "its conversion failed";
}

INSTANTIATE_TEST_SUITE_P(Files, CommitDecisions, ::testing::ValuesIn(decisions), RowName());

// A run's batches as their bounds make them.
struct Bounds {
  const char* name;
  std::size_t descriptors;  // left once the list is made
  bool inputs_stay;
  std::size_t capacity;
  std::size_t files_per_commit;
  bool behind;  // a full batch of unnamed outputs goes behind
};

void PrintTo(const Bounds& b, std::ostream* os) { *os << b.name; }

// Capacity is (descriptors - 32) / 4, held between 1 and 4,096: 40 gives 2, and 1 << 20 gives
// 262,136, cut to 4,096 and halved to 2,048 per commit.
const Bounds bounds[] = {
    {"few descriptors. Each file on its own below the run's reserve", 32, true, 1, 1, false},
    {"two files. The first descriptors past the reserve hold two files", 40, true, 2, 2, false},
    {"below behind. 63 files: commits stay in place", 32 + 4 * 63, true, 63, 63, false},
    {"behind. 64 files: two batches of 32, one committed behind", 32 + 4 * 64, true, 64, 32, true},
    {"inputs go. Never behind, the whole capacity a batch", 32 + 4 * 64, false, 64, 64, false},
    {"most. At most 4,096 files", 1 << 20, true, 4096, 2048, true},
};

class CommitBounds : public ::testing::TestWithParam<Bounds> {};

TEST_P(CommitBounds, FollowTheDescriptorsLeft) {
  const Bounds& b = GetParam();
  // Built from the descriptors, not from b.capacity, so the row checks batch_capacity and the
  // constructor together.
  const CommitPolicy policy(batch_capacity(b.descriptors), b.inputs_stay);
  EXPECT_EQ(policy.capacity(), b.capacity);
  EXPECT_EQ(policy.files_per_commit(), b.files_per_commit);
  EXPECT_EQ(policy.may_commit_behind(), b.behind);
  EXPECT_EQ(policy.commits_behind(true), b.behind);
  EXPECT_FALSE(policy.commits_behind(false)) << "an output with a name is committed in place";
  // Closes behind are waited for from half a batch's files on.
  const std::size_t half = (b.files_per_commit + 1) / 2;
  // Rounded up for odd batches: of 63 files half is 32, as 2 * 32 reaches 63 and 2 * 31 does not.
  // For a batch of one, half is 1 and the line below asks about an empty batch.
  EXPECT_TRUE(policy.waits_for_closes(waiting(half)));
  EXPECT_FALSE(policy.waits_for_closes(waiting(half - 1)));
  // The room a run reserves for a batch of that many files holds it.
  EXPECT_EQ(batch_capacity(descriptors_for_batch(b.capacity)), b.capacity);
}

INSTANTIATE_TEST_SUITE_P(Runs, CommitBounds, ::testing::ValuesIn(bounds), RowName());

// The answer depends on the wiped count alone; the capacity of 100 plays no part, and 63 and 64
// are the two sides of the bound.
TEST(CommitPolicy, ClosesManyWipedInputsBehind) {
  const CommitPolicy policy(100, false);
  EXPECT_FALSE(policy.closes_behind(63));
  EXPECT_TRUE(policy.closes_behind(64));
}

}  // namespace
}  // namespace files
