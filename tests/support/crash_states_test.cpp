// The trace reader, the two persistence models and the promise, on small
// hand-written strace logs of one input, /R/a, of 10 bytes: each correct run
// keeps the promise under both models, and each with one sync left out (or a
// sync that began before the write it was meant to cover) is caught by the
// models that allow the loss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/crash_promise.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

Tree hand_tree() {
  Tree t;
  t.root = "/R";
  t.folders["/R"] = kFirstFolder;
  t.entries[{"/R", "a"}] = 100;
  t.sizes[100] = 10;
  return t;
}

const std::string open_input = "1 openat(AT_FDCWD</R>, \"a\", O_RDWR|O_NOFOLLOW) = 3</R/a>\n";
const std::string open_root = "1 openat(AT_FDCWD</R>, \".\", O_RDONLY|O_DIRECTORY) = 5</R>\n";
const std::string make_cod =
    "1 mkdirat(5</R>, \"Cod\", 0777) = 0\n"
    "1 openat(5</R>, \"Cod\", O_RDONLY|O_DIRECTORY) = 4</R/Cod>\n"
    "1 fsync(5</R>) = 0\n";
const std::string output_in_cod =
    "1 openat(4</R/Cod>, \".\", O_WRONLY|O_TMPFILE, 0600) = 6</R/Cod/#200>(deleted)\n"
    "1 write(6</R/Cod/#200>(deleted), \"\\1\\2\"..., 10) = 10\n"
    "1 fsync(6</R/Cod/#200>(deleted)) = 0\n"
    "1 linkat(6</R/Cod/#200>(deleted), \"\", 4</R/Cod>, \"a\", AT_EMPTY_PATH) = 0\n"
    "1 fsync(4</R/Cod>) = 0\n";
const std::string converted = "1 write(1</tmp/out>, \"ENCODE   : 'a' - OK\\n\", 20) = 20\n";
const std::string wipe =
    "1 lseek(3</R/a_t>(deleted), 0, SEEK_SET) = 0\n"
    "1 write(3</R/a_t>(deleted), \"\\0\\0\"..., 10) = 10\n"
    "1 fsync(3</R/a_t>(deleted)) = 0\n";

const std::string plain_run = open_input + open_root + make_cod + output_in_cod + converted;
const std::string move_run = plain_run +
                             "1 renameat2(5</R>, \"a\", 5</R>, \"a_t\", RENAME_NOREPLACE) = 0\n"
                             "1 unlinkat(5</R>, \"a_t\", 0) = 0\n"
                             "1 fsync(5</R>) = 0\n" +
                             wipe + "1 write(1</tmp/out>, \"  DELETE : 'a' - OK\\n\", 21) = 21\n";
const std::string replace_run =
    open_input + open_root +
    "1 openat(5</R>, \".\", O_WRONLY|O_TMPFILE, 0600) = 6</R/#200>(deleted)\n"
    "1 write(6</R/#200>(deleted), \"\\1\\2\"..., 10) = 10\n"
    "1 fsync(6</R/#200>(deleted)) = 0\n"
    "1 write(1</tmp/out>, \"ENCODE   : 'a' - OK\\n\", 20) = 20\n"
    "1 linkat(AT_FDCWD</R>, \"/proc/self/fd/6\", 5</R>, \"a_t\", AT_SYMLINK_FOLLOW) = 0\n"
    "1 renameat2(5</R>, \"a_t\", 5</R>, \"a\", RENAME_EXCHANGE) = 0\n"
    "1 unlinkat(5</R>, \"a_t\", 0) = 0\n"
    "1 fsync(5</R>) = 0\n" +
    wipe + "1 write(1</tmp/out>, \"  RENAME : 'a_t' => 'a' - OK\\n\", 29) = 29\n";

struct Row {
  const char* name;
  const std::string* run;
  const char* drop;  // the first line holding this is left out; "": none
  bool broken_weak, broken_ext4;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class HandTrace : public ::testing::TestWithParam<Row> {};

TEST_P(HandTrace, AsEachModelAllows) {
  const Row& row = GetParam();
  std::string log = *row.run;
  if (*row.drop) {
    const std::size_t at = log.find(row.drop);
    ASSERT_NE(at, std::string::npos) << "the row's sync is not in its trace";
    const std::size_t begin = log.rfind('\n', at) + 1;
    log.erase(begin, log.find('\n', at) + 1 - begin);
  }
  const FileOpLog ops = file_ops(parse_syscall_log(log), hand_tree(), "/R");
  ASSERT_TRUE(ops.unmodelled.empty()) << ops.unmodelled[0];
  const bool replaces = row.run == &replace_run;
  const std::string report = replaces ? "ENCODE   : 'a' - OK\n  RENAME : 'a_t' => 'a' - OK\n"
                             : row.run == &move_run ? "ENCODE   : 'a' - OK\n  DELETE : 'a' - OK\n"
                                                    : "ENCODE   : 'a' - OK\n";
  const auto promises = promises_of(ops, {{"a", "/R/a", replaces ? "/R/a" : "/R/Cod/a"}}, report);
  ASSERT_EQ(promises.size(), 1u);
  ASSERT_NE(promises[0].output_node, kNoNode) << "the output was never named";
  ASSERT_NE(promises[0].converted_ok, InputPromise::npos) << "the conversion's OK was not found";
  for (const Model m : {Model::weak, Model::ext4_ordered}) {
    const Verdict v = check_power_loss(ops, m, promises);
    EXPECT_GT(v.states, 0u);
    EXPECT_GT(v.checks, v.states);
    const bool expected = m == Model::weak ? row.broken_weak : row.broken_ext4;
    EXPECT_EQ(v.broken > 0, expected)
        << model_name(m) << ": "
        << (v.examples.empty() ? "no state broke the promise" : v.examples[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HandTrace,
    ::testing::Values(
        Row{"plain, every sync", &plain_run, "", false, false},
        Row{"plain, no sync of the output", &plain_run, "fsync(6<", true, true},
        Row{"plain, no sync of Cod", &plain_run, "fsync(4<", true, true},
        // ext4 commits Cod's creation with the link made in it.
        Row{"plain, no sync of the folder Cod was made in", &plain_run, "fsync(5<", true, false},
        Row{"move, every sync", &move_run, "", false, false},
        Row{"move, no sync before the wipe", &move_run, "fsync(5</R>) = 0\n1 lseek", true, true},
        Row{"move, no sync of the wipe", &move_run, "fsync(3<", false, false},
        Row{"replace, every sync", &replace_run, "", false, false},
        Row{"replace, no sync of the output", &replace_run, "fsync(6<", true, true},
        Row{"replace, no sync before the wipe", &replace_run, "fsync(5</R>) = 0\n1 lseek", true,
            true}),
    RowName());

// strace splits a call that another thread's event interrupted; a sync covers
// only the writes that completed before it began.
TEST(HandTrace, SyncCoversOnlyWhatCompletedBeforeItBegan) {
  const std::string before = open_input + open_root + make_cod +
                             "1 openat(4</R/Cod>, \".\", O_WRONLY|O_TMPFILE, 0600) = "
                             "6</R/Cod/#200>(deleted)\n";
  const std::string after =
      "1 linkat(6</R/Cod/#200>(deleted), \"\", 4</R/Cod>, \"a\", AT_EMPTY_PATH) = 0\n"
      "1 fsync(4</R/Cod>) = 0\n" +
      converted;
  const std::string in_time =
      "2 write(6</R/Cod/#200>(deleted), \"\\1\\2\"..., 10 <unfinished ...>\n"
      "1 read(3</R/a>, \"\"..., 5) = 5\n"
      "2 <... write resumed>) = 10\n"
      "1 fsync(6</R/Cod/#200>(deleted)) = 0\n";
  const std::string too_late =
      "2 write(6</R/Cod/#200>(deleted), \"\\1\\2\"..., 10 <unfinished ...>\n"
      "1 fsync(6</R/Cod/#200>(deleted) <unfinished ...>\n"
      "2 <... write resumed>) = 10\n"
      "1 <... fsync resumed>) = 0\n";
  const auto records = parse_syscall_log(before + too_late + after);
  const auto fsync = std::find_if(records.begin(), records.end(), [](const SyscallRecord& r) {
    return r.name == "fsync" && r.pid == 1 && r.args[0].starts_with("6");
  });
  ASSERT_NE(fsync, records.end());
  EXPECT_EQ(fsync->started_after, static_cast<std::size_t>(fsync - records.begin()) - 1)
      << "the fsync began before the write completed";
  for (const auto& [trace, broken] : {std::pair{in_time, false}, std::pair{too_late, true}}) {
    const FileOpLog ops = file_ops(parse_syscall_log(before + trace + after), hand_tree(), "/R");
    const auto promises = promises_of(ops, {{"a", "/R/a", "/R/Cod/a"}}, "ENCODE   : 'a' - OK\n");
    for (const Model m : {Model::weak, Model::ext4_ordered})
      EXPECT_EQ(check_power_loss(ops, m, promises).broken > 0, broken) << trace << model_name(m);
  }
}

// Descriptors are followed through dup and reuse, and offsets through lseek
// and reads, so each write lands where the program put it.
TEST(HandTrace, DescriptorsAndOffsetsAreFollowed) {
  const std::string log =
      open_input +
      "1 read(3</R/a>, \"abcd\", 4) = 4\n"
      "1 dup(3</R/a>)                     = 7</R/a>\n"
      "1 close(3</R/a>)    = 0\n"
      "1 openat(AT_FDCWD</R>, \"b\", O_WRONLY|O_CREAT|O_EXCL, 0600) = 3</R/b>\n"
      "1 write(7</R/a>, \"zz\", 2) = 2\n"
      "1 pwrite64(3</R/b>, \"q\", 1, 5) = 1\n"
      "1 renameat2(AT_FDCWD</R>, \"a\", AT_FDCWD</R>, \"b\", RENAME_EXCHANGE) = 0\n"
      "1 fdatasync(7</R/b>) = 0\n"
      "1 syncfs(3</R/a>) = 0\n";
  const FileOpLog ops = file_ops(parse_syscall_log(log), hand_tree(), "/R");
  ASSERT_EQ(ops.ops.size(), 6u);
  EXPECT_EQ(ops.ops[0].kind, FileOp::Kind::entries);  // b created
  const Node b = ops.ops[0].assignments[0].node;
  EXPECT_EQ(ops.ops[1].kind, FileOp::Kind::write);
  EXPECT_EQ(ops.ops[1].node, 100);
  EXPECT_EQ(ops.ops[1].offset, 4u);
  EXPECT_EQ(ops.ops[1].new_size, -1);
  EXPECT_EQ(ops.ops[2].node, b);
  EXPECT_EQ(ops.ops[2].offset, 5u);
  EXPECT_EQ(ops.ops[2].new_size, 6);
  EXPECT_EQ(ops.ops[4].kind, FileOp::Kind::sync_file);
  EXPECT_EQ(ops.ops[4].node, 100);
  EXPECT_EQ(ops.ops[5].kind, FileOp::Kind::sync_all);
  EXPECT_EQ(ops.after.at({"/R", "a"}), b);
  EXPECT_EQ(ops.after.at({"/R", "b"}), 100);
}

// Every combination up to the bound, then a sample of exactly the bound,
// drawn the same way each time.
TEST(HandTrace, StatesAreEveryCombinationThenASeededSample) {
  const auto states_of = [](int writes, std::size_t limit, std::uint64_t seed) {
    std::string log =
        open_root + "1 openat(5</R>, \".\", O_WRONLY|O_TMPFILE, 0600) = 6</R/#200>(deleted)\n";
    for (int i = 0; i < writes; ++i) log += "1 write(6</R/#200>(deleted), \"x\", 1) = 1\n";
    log += "1 linkat(6</R/#200>(deleted), \"\", 5</R>, \"b\", AT_EMPTY_PATH) = 0\n";
    const FileOpLog ops = file_ops(parse_syscall_log(log), hand_tree(), "/R");
    const CrashStates states(ops, Model::weak);
    Focus focus;
    focus.names = {{"/R", "b"}};
    focus.files = {ops.after.at({"/R", "b"})};
    std::vector<std::string> seen;
    const std::size_t n =
        states.visit(ops.ops.size(), states.prepare(focus), limit, seed, [&](const CrashState& s) {
          seen.push_back(std::to_string(s.node_at({"/R", "b"})) + "/" +
                         std::to_string(s.content(focus.files[0]).segments.size()));
        });
    EXPECT_EQ(n, seen.size());
    return seen;
  };
  // Three writes, each kept or not (8), the sizes they gave a prefix of the
  // three (4), and the link kept or not (2).
  EXPECT_EQ(states_of(3, 256, 1).size(), 64u);
  // Twelve: 4096 * 13 * 2 combinations, 256 of them drawn, the same for the same seed.
  const auto sample = states_of(12, 256, 7);
  EXPECT_EQ(sample.size(), 256u);
  EXPECT_EQ(sample, states_of(12, 256, 7));
  EXPECT_NE(sample, states_of(12, 256, 8));
}

// An earlier output truncated and written again in place (instead of a new
// file named over it) can be empty or torn under its name until it is synced.
TEST(HandTrace, OutputRewrittenInPlaceIsCaught) {
  Tree tree = hand_tree();
  tree.folders["/R/Cod"] = kFirstFolder + 1;
  tree.entries[{"/R", "Cod"}] = kFirstFolder + 1;
  tree.entries[{"/R/Cod", "a"}] = 300;
  tree.sizes[300] = 10;
  const std::string log =
      open_input +
      "1 openat(AT_FDCWD</R>, \"Cod/a\", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 6</R/Cod/a>\n"
      "1 write(6</R/Cod/a>, \"\\1\\2\"..., 10) = 10\n"
      "1 fsync(6</R/Cod/a>) = 0\n" +
      converted;
  const FileOpLog ops = file_ops(parse_syscall_log(log), tree, "/R");
  ASSERT_EQ(ops.ops[0].kind, FileOp::Kind::resize);
  const auto promises = promises_of(ops, {{"a", "/R/a", "/R/Cod/a"}}, "ENCODE   : 'a' - OK\n");
  for (const Model m : {Model::weak, Model::ext4_ordered}) {
    const Verdict v = check_power_loss(ops, m, promises);
    EXPECT_GT(v.broken, 0u) << model_name(m);
    EXPECT_LT(v.broken, v.states) << model_name(m) << ": the states after the sync are sound";
  }
}

}  // namespace
}  // namespace testing_support
