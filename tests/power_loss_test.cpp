// Power loss at any call of a real run. Each scenario runs the binary under
// strace (every thread, every call on files, folders and the report), turns
// the log into operations (tests/support/file_ops.h), builds every state that
// the weak and the ext4 data=ordered models allow after each operation
// (tests/support/crash_states.h) and checks the promise for every input in
// each (tests/support/crash_promise.h).
//
// What the states rest on:
// - weak: a folder's entry operations persist in their order, as a prefix,
//   certain up to its last fsync (or syncfs/sync) begun after them; a file's
//   size changes likewise, certain after its fsync or fdatasync; each write
//   not yet synced persists or not, on its own.
// - ext4 data=ordered: every entry operation and size change persists in one
//   order, as a prefix; an fsync's journal commit makes certain the prefix up
//   to the last metadata change of what it syncs, syncfs/sync all of it; data
//   as in the weak model (an overwrite in place is never certain before its
//   sync).
// - both: a write call is the unit of tearing; a rename or exchange within a
//   folder is atomic; a call takes effect when it completes and a sync covers
//   the calls that completed before it began (strace's log order, with its
//   unfinished and resumed halves joined); syncfs and sync cover the whole
//   tree, which lies on one file system; the tree as the test built it is
//   durable before the run; sync_file_range with both waits makes certain the
//   data of its range, never a size; the program's threads share one
//   descriptor table and it never forks.
// A point that allows more than Bounds::states_per_point combinations is
// checked on a sample drawn with a fixed seed, so a failure is found again on
// the next run.
//
// Beside each scenario, the same trace with one sync left out, each output's
// and each folder's that the promise rests on in turn, must be caught: the
// check can fail, and fails where it should.
//
// CORVOS2_TRACED_BINARY, when set, is traced instead of the binary built with
// the tests, to check another build of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/crash_promise.h"
#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Several of the converter's write chunks (about 1 MiB each), and a few bytes.
constexpr std::size_t kLarge = 2'500'000;
constexpr int kFiles = 24;

struct Scenario {
  const char* name;
  std::vector<std::string> switches;  // besides /p
  bool two_folders = false;           // inputs in a/ and a/b/, the mask 'a/*'
  bool earlier_outputs = false;       // Cod holds outputs of an earlier run
  int files = kFiles;
  // When not 0, the run's RLIMIT_NOFILE: batches small enough that a full one
  // is committed on a thread of its own while the next files convert.
  unsigned descriptors = 0;
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

bool has(const Scenario& s, const char* sw) {
  for (const auto& w : s.switches)
    if (w == sw) return true;
  return false;
}

std::string binary() {
  const char* other = std::getenv("CORVOS2_TRACED_BINARY");
  return other && *other ? other : CORVOS2_BINARY;
}

struct TracedScenario {
  ScratchDir dir;
  RunResult run;
  FileOpLog log;
  std::vector<InputPromise> promises;
};

// Builds the scenario's tree, runs it under strace and reads the log back.
void trace(const Scenario& s, TracedScenario& t) {
  const bool decode = has(s, "/d"), replace = has(s, "/o");
  const std::string root = fs::canonical(t.dir.path()).string();
  std::vector<InputNames> inputs;
  std::vector<std::string> folders{""};
  if (s.two_folders) folders = {"a/", "a/b/"};
  for (const auto& f : folders) fs::create_directories(root + "/" + f);
  for (int i = 0; i < s.files; ++i) {
    const std::string folder = folders[i % folders.size()];
    const std::string name = "f" + std::to_string(100 + i) + ".dat";
    const std::string plain = sample(i == 3 || i == 16 ? kLarge : 1 + i * 3);
    write_file(root + "/" + folder + name, decode ? enc(plain) : plain);
    const std::string final_path =
        replace ? root + "/" + folder + name : root + "/" + folder + "Cod/" + name;
    if (s.earlier_outputs && i % 2 == 0) {
      fs::create_directories(root + "/" + folder + "Cod");
      write_file(final_path, enc("an earlier input " + std::to_string(i)));
    }
    inputs.push_back({folder + name, root + "/" + folder + name, final_path});
  }
  const Tree before = read_tree(root);
  std::vector<std::string> args{"/p", password};
  args.insert(args.end(), s.switches.begin(), s.switches.end());
  args.push_back(s.two_folders ? "a/*" : "*.dat");
  const std::string log = (t.dir / "strace.log").string();
  std::vector<std::string> words{"-f",
                                 "-qq",
                                 "-yy",
                                 "-s",
                                 "256",
                                 "-e",
                                 "signal=none",
                                 "-e",
                                 std::string("trace=") + traced_calls,
                                 "-o",
                                 log,
                                 "-E",
                                 "ASAN_OPTIONS=detect_leaks=0",
                                 binary()};
  words.insert(words.end(), args.begin(), args.end());
  if (s.descriptors) {
    const std::string limit = std::to_string(s.descriptors);
    words.insert(words.begin(), {"--nofile=" + limit + ":" + limit, "/usr/bin/strace"});
  }
  t.run = run_corvos2(words, root, s.descriptors ? "/usr/bin/prlimit" : "/usr/bin/strace");
  ASSERT_EQ(t.run.exit_code, 0) << t.run.out << t.run.err;
  // The run itself did what it should: each final name holds the complete output.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string plain = sample(i == 3 || i == 16 ? kLarge : 1 + i * 3);
    ASSERT_TRUE(read_file(inputs[i].final_path) == (decode ? plain : enc(plain)))
        << inputs[i].final_path << "\n"
        << t.run.out;
  }
  const std::vector<SyscallRecord> calls = parse_syscall_log(read_file(log));
  if (s.descriptors) {
    // Some output was named by another thread than the run's own (the one
    // that made the first call): a batch was committed behind.
    ASSERT_FALSE(calls.empty());
    const bool behind = std::any_of(calls.begin(), calls.end(), [&](const SyscallRecord& c) {
      return c.pid != calls.front().pid && c.name == "linkat";
    });
    ASSERT_TRUE(behind) << "no batch was committed behind\n" << t.run.out;
  }
  t.log = file_ops(calls, before, root);
  fs::remove(log);
  ASSERT_TRUE(t.log.unmodelled.empty()) << t.log.unmodelled[0];
  t.promises = promises_of(t.log, inputs, t.run.out);
  // What the checks sweep over is there: every output, every OK of the
  // report, and large outputs written in several calls.
  const bool inputs_go = has(s, "/m") || replace;
  for (std::size_t i = 0; i < t.promises.size(); ++i) {
    const InputPromise& p = t.promises[i];
    ASSERT_NE(p.output_node, kNoNode) << p.label << ": no output under " << p.final_name.path();
    ASSERT_NE(p.converted_ok, InputPromise::npos) << p.label << ": no OK in\n" << t.run.out;
    if (inputs_go) {
      ASSERT_NE(p.deleted_ok, InputPromise::npos) << p.label << "\n" << t.run.out;
    }
    if (replace) {
      ASSERT_NE(p.renamed_ok, InputPromise::npos) << p.label << "\n" << t.run.out;
    }
    const auto writes = std::count_if(t.log.ops.begin(), t.log.ops.end(), [&](const FileOp& op) {
      return op.kind == FileOp::Kind::write && op.node == p.output_node;
    });
    if (i == 3 || i == 16) {
      EXPECT_GE(writes, 2) << p.label << " was written in one call";
    }
  }
}

std::string report(const Verdict& v) {
  std::string s = std::to_string(v.broken) + " of " + std::to_string(v.states) +
                  " states break the promise, for example:";
  for (const auto& e : v.examples) s += "\n  " + e;
  return s;
}

class PowerLoss : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(PowerLoss, PromiseKept) {
  TracedScenario t;
  ASSERT_NO_FATAL_FAILURE(trace(GetParam(), t));
  for (const Model m : {Model::weak, Model::ext4_ordered}) {
    const Verdict v = check_power_loss(t.log, m, t.promises);
    EXPECT_GE(v.crash_points, t.promises.size()) << model_name(m);
    EXPECT_GT(v.checks, v.states) << model_name(m);
    EXPECT_EQ(v.broken, 0u) << model_name(m) << ": " << report(v);
  }
}

// For each input, the first sync that makes its output's bytes certain (an
// fsync of the output, or a sync of the file system, begun after its last
// write): with batches, each batch's.
std::set<std::size_t> output_syncs(const TracedScenario& t) {
  std::set<std::size_t> syncs;
  for (const auto& p : t.promises) {
    std::size_t last_write = 0;
    for (std::size_t i = 0; i < t.log.ops.size(); ++i) {
      const FileOp& op = t.log.ops[i];
      if (op.kind == FileOp::Kind::write && op.node == p.output_node) last_write = i;
      const bool covers = (op.kind == FileOp::Kind::sync_file && op.node == p.output_node) ||
                          op.kind == FileOp::Kind::sync_all;
      if (covers && op.started_after > last_write && last_write > 0) {
        syncs.insert(i);
        break;
      }
    }
  }
  return syncs;
}

// For each input, the first sync that makes certain its folder's change of a
// name the promise is about: the input's name taken away where the run takes
// inputs, else its final name given.
std::set<std::size_t> folder_syncs(const TracedScenario& t, bool inputs_go) {
  std::set<std::size_t> syncs;
  for (const auto& p : t.promises) {
    const EntryName& name = inputs_go ? p.input : p.final_name;
    std::size_t change = t.log.ops.size();
    for (std::size_t i = 0; i < t.log.ops.size(); ++i) {
      const FileOp& op = t.log.ops[i];
      for (const Assignment& a : op.assignments)
        if (a.entry == name && change == t.log.ops.size() &&
            (inputs_go ? a.node != p.input_node : a.node == p.output_node))
          change = i;
      const bool covers = (op.kind == FileOp::Kind::sync_folder && op.folder == name.folder) ||
                          op.kind == FileOp::Kind::sync_all;
      if (covers && op.started_after > change) {
        syncs.insert(i);
        break;
      }
    }
  }
  return syncs;
}

// Each sync the promise rests on, left out of the trace alone, is caught
// under both models.
TEST_P(PowerLoss, ASyncLeftOutIsCaught) {
  TracedScenario t;
  ASSERT_NO_FATAL_FAILURE(trace(GetParam(), t));
  const bool inputs_go = has(GetParam(), "/m") || has(GetParam(), "/o");
  std::vector<InputNames> named_inputs;
  for (const auto& p : t.promises)
    named_inputs.push_back({p.label, p.input.path(), p.final_name.path()});
  const std::vector<std::pair<const char*, std::set<std::size_t>>> left_out{
      {"output's sync", output_syncs(t)}, {"folder's sync", folder_syncs(t, inputs_go)}};
  for (const auto& [what, syncs] : left_out) {
    EXPECT_FALSE(syncs.empty()) << "the run made no " << what << " to leave out";
    for (const std::size_t index : syncs) {
      const FileOpLog mutated = without_op(t.log, index);
      const auto promises = promises_of(mutated, named_inputs, t.run.out);
      for (const Model m : {Model::weak, Model::ext4_ordered})
        EXPECT_GT(check_power_loss(mutated, m, promises).broken, 0u)
            << model_name(m) << ": nothing caught without the " << what << ", op " << index << ": "
            << t.log.ops[index].call;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, PowerLoss,
    ::testing::Values(
        Scenario{"encode", {"/e"}}, Scenario{"encode, move", {"/e", "/m"}},
        Scenario{"encode, replace", {"/e", "/o"}},
        Scenario{"encode, move, replace", {"/e", "/m", "/o"}},
        Scenario{"decode, move", {"/d", "/m"}}, Scenario{"decode, replace", {"/d", "/o"}},
        Scenario{"encode, move, two folders", {"/e", "/m", "/s"}, true},
        Scenario{"encode over earlier outputs", {"/e"}, false, true},
        Scenario{"encode, move, over earlier outputs", {"/e", "/m"}, false, true},
        Scenario{"encode, batches committed behind", {"/e"}, false, false, 100, 320},
        Scenario{"two folders, earlier outputs, behind. Encode, two folders over earlier outputs, "
                 "batches committed behind",
                 {"/e", "/s"},
                 true,
                 true,
                 100,
                 320}),
    RowName());

}  // namespace
}  // namespace testing_support
