// The ways a batch is committed that only long runs take, each a whole run of
// the binary under strace, checked line by line and file by file: full
// batches committed in place (a run that moves its inputs, under a descriptor
// limit that holds a few files per batch), a folder the run leaves while its
// batch is committed on a thread of its own, and that batch committed in
// place when no thread can start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/syscall_log.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct Traced {
  RunResult run;
  std::vector<SyscallRecord> calls;  // of every thread, in the order they completed
  long run_thread = 0;               // the process's own: the first to make a call
};

// The binary run with `args` in `cwd` under strace (every thread, `calls`
// with the paths of descriptors), at most `descriptors` open in it, and
// `refuse_threads`: no thread starts (as where the system has none to give).
Traced run_limited(const std::vector<std::string>& args, const fs::path& cwd, unsigned descriptors,
                   const std::string& calls, bool refuse_threads = false) {
  ScratchDir logdir;
  const std::string log = (logdir / "strace.log").string();
  std::vector<std::string> words{"-f",
                                 "-qq",
                                 "-yy",
                                 "-s",
                                 "256",
                                 "-e",
                                 "signal=none",
                                 "-e",
                                 "trace=" + calls,
                                 "-o",
                                 log,
                                 "-E",
                                 "ASAN_OPTIONS=detect_leaks=0"};
  if (refuse_threads)
    words.insert(words.end(),
                 {"-e", "inject=clone3:error=ENOSYS", "-e", "inject=clone:error=EAGAIN"});
  words.push_back(CORVOS2_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  Traced t;
  StartConditions start;
  start.descriptors = descriptors;
  t.run = run_program("/usr/bin/strace", start, words, cwd);
  t.calls = parse_syscall_log(read_file(log));
  if (!t.calls.empty()) t.run_thread = t.calls.front().pid;
  return t;
}

std::string name_of(int i) { return "f" + std::to_string(100 + i) + ".txt"; }
std::string content_of_input(const std::string& folder, int i) {
  return folder + " " + sample(static_cast<std::size_t>(1 + 37 * i));
}

// `count` inputs in `folder` (relative to `root`); their names.
std::vector<std::string> make_inputs(const fs::path& root, const std::string& folder, int count) {
  fs::create_directories(root / folder);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    write_file(root / folder / name_of(i), content_of_input(folder, i));
    names.push_back(name_of(i));
  }
  return names;
}

// The lines of a run that converts every input with every step OK.
std::string all_ok(const std::vector<std::string>& shown, bool moved) {
  std::string lines;
  for (const std::string& s : shown) {
    lines += "ENCODE   : '" + s + "' - OK\n";
    if (moved) lines += "  CLEAN  : '" + s + "' - OK\n  DELETE : '" + s + "' - OK\n";
  }
  return lines;
}

std::vector<std::string> shown_as(const std::string& prefix,
                                  const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  for (const std::string& n : names) shown.push_back(prefix + n);
  return shown;
}

// The folders that received the outputs named by linkat (the folder is its
// third argument), by whether the run's own thread named them.
struct Naming {
  int by_run_thread = 0;
  int behind = 0;
};
Naming named_in(const Traced& t, const std::string& folder) {
  Naming n;
  for (const SyscallRecord& c : t.calls) {
    if (c.name != "linkat" || c.failed || c.args.size() < 4 || annotated_path(c.args[2]) != folder)
      continue;
    ++(c.pid == t.run_thread ? n.by_run_thread : n.behind);
  }
  return n;
}

// Under a limit of 64 descriptors a batch holds a few files, and commits stay
// in place (too few for two half batches): 80 inputs take many full batches,
// and every line and every file is as a run of one batch would leave it: a
// run that moves its inputs and one that keeps them.
struct LongRun {
  const char* name;
  std::vector<std::string> switches;
  bool moved;
};
void PrintTo(const LongRun& r, std::ostream* os) { *os << r.name; }

class FullBatchesInPlace : public ::testing::TestWithParam<LongRun> {};

TEST_P(FullBatchesInPlace, EveryLineAndFileUnderALowDescriptorLimit) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const LongRun& r = GetParam();
  constexpr int count = 80;
  ScratchDir dir;
  const fs::path root = fs::canonical(dir.path());
  const std::vector<std::string> inputs = make_inputs(root, "in", count);
  std::vector<std::string> args{"/p", password};
  args.insert(args.end(), r.switches.begin(), r.switches.end());
  args.push_back("in/*.txt");
  const Traced t = run_limited(args, root, 64, "syncfs,fsync,linkat,openat");
  ASSERT_EQ(t.run.exit_code, 0) << t.run.out << t.run.err;
  EXPECT_EQ(t.run.out, all_ok(shown_as("in/", inputs), r.moved));
  EXPECT_EQ(t.run.err, "");
  std::string left = "Cod/";
  for (int i = 0; i < count; ++i) {
    const std::string& name = inputs[static_cast<std::size_t>(i)];
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::exists(root / "in" / name), !r.moved);
    EXPECT_TRUE(read_file(root / "in/Cod" / name) == enc(content_of_input("in", i)));
    left += " Cod/" + name;
  }
  if (r.moved) {
    EXPECT_EQ(listing(root / "in"), left);
  }
  // The inputs and their outputs cannot be open at once under 64
  // descriptors: the shared syncs (of the outputs, and of the wipes where
  // inputs go) show batches, each committed once full, before the run could
  // run out of descriptors.
  const auto shared = std::count_if(t.calls.begin(), t.calls.end(),
                                    [](const SyscallRecord& c) { return c.name == "syncfs"; });
  EXPECT_GE(shared, 4) << "fewer than four batches of several files";
  for (const SyscallRecord& c : t.calls) EXPECT_NE(c.error, "EMFILE") << c.line;
}

INSTANTIATE_TEST_SUITE_P(Runs, FullBatchesInPlace,
                         ::testing::Values(LongRun{"moved", {"/e", "/m"}, true},
                                           LongRun{"kept", {"/e"}, false}),
                         RowName());

// Folder a's batch (its files after its first, which goes alone, as many as
// a batch holds when commits may run behind) is full at its last file and is
// committed on a thread of its own; the run goes on to folder b meanwhile and
// puts a's handles aside only once that commit is done. Every output is
// named, through handles still open, and said.
class FolderLeftBehind : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    // How many files a batch holds under `descriptors` (about 32; a
    // sanitizer's runtime keeps a few of its own): those of 40 in a that are
    // named behind, one batch between the first and the rest.
    {
      ScratchDir probe;
      const fs::path at = fs::canonical(probe.path());
      make_inputs(at, "a", 40);
      make_inputs(at, "b", 3);
      const Traced t = run_limited(args, at, descriptors, "linkat");
      ASSERT_EQ(t.run.exit_code, 0) << t.run.out << t.run.err;
      batch = named_in(t, (at / "a/Cod").string()).behind;
      ASSERT_TRUE(batch >= 20 && batch < 40) << batch << " of 40 named behind";
    }
    root = fs::canonical(dir.path());
    a = make_inputs(root, "a", 1 + batch);
    b = make_inputs(root, "b", 3);
  }

  // Every line OK and every output the encoding of its input, which stays.
  void expect_every_file_converted(const Traced& t) {
    std::vector<std::string> shown = shown_as("a/", a);
    for (const std::string& s : shown_as("b/", b)) shown.push_back(s);
    EXPECT_EQ(t.run.out, all_ok(shown, false));
    EXPECT_EQ(t.run.err, "");
    for (const auto& [folder, names] : {std::pair{"a", a}, std::pair{"b", b}}) {
      for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        SCOPED_TRACE(std::string(folder) + "/" + name);
        EXPECT_TRUE(read_file(root / folder / name) == content_of_input(folder, i));
        EXPECT_TRUE(read_file(root / folder / "Cod" / name) == enc(content_of_input(folder, i)));
      }
    }
  }

  const std::vector<std::string> args{"/p", password, "/e", "a/*.txt", "b/*.txt"};
  static constexpr unsigned descriptors = 296;
  int batch = 0;
  ScratchDir dir;
  fs::path root;
  std::vector<std::string> a, b;
};

TEST_F(FolderLeftBehind, ItsHandlesAreClosedOnlyAfterItsCommit) {
  const Traced t = run_limited(args, root, descriptors, "linkat,fsync,syncfs,close");
  ASSERT_EQ(t.run.exit_code, 0) << t.run.out << t.run.err;
  expect_every_file_converted(t);
  const std::string a_cod = (root / "a/Cod").string();
  const Naming in_a = named_in(t, a_cod), in_b = named_in(t, (root / "b/Cod").string());
  // The path itself: a's batch went behind on its own, b's files came after it.
  ASSERT_EQ(in_a.behind, batch) << "a's batch was not committed behind whole\n" << t.run.out;
  ASSERT_EQ(in_a.by_run_thread, 1);
  ASSERT_EQ(in_b.by_run_thread, 3) << "b's files joined a's batch";
  std::size_t last_behind = 0, first_close = t.calls.size();
  for (std::size_t i = 0; i < t.calls.size(); ++i) {
    const SyscallRecord& c = t.calls[i];
    const bool on_a_cod = !c.args.empty() && annotated_path(c.args[0]) == a_cod;
    if (c.pid != t.run_thread &&
        (on_a_cod || (c.args.size() > 2 && annotated_path(c.args[2]) == a_cod)))
      last_behind = i;
    if (c.name == "close" && on_a_cod) first_close = std::min(first_close, i);
  }
  ASSERT_LT(first_close, t.calls.size()) << "a's Cod was never closed";
  EXPECT_GT(first_close, last_behind)
      << "a's Cod closed while its commit went on: " << t.calls[first_close].line;
}

// No thread to commit a's batch behind (the same run as above, where it goes
// behind): it is committed in place, as a run whose batches never go behind
// does, with every line and file as before.
TEST_F(FolderLeftBehind, WithoutAThreadItsBatchIsCommittedInPlace) {
  const Traced t = run_limited(args, root, descriptors, "linkat,clone,clone3", true);
  ASSERT_EQ(t.run.exit_code, 0) << t.run.out << t.run.err;
  expect_every_file_converted(t);
  const auto refused = std::count_if(t.calls.begin(), t.calls.end(), [](const SyscallRecord& c) {
    return (c.name == "clone" || c.name == "clone3") &&
           c.line.find("(INJECTED)") != std::string::npos;
  });
  EXPECT_GT(refused, 0) << "no thread was refused";
  EXPECT_EQ(named_in(t, (root / "a/Cod").string()).by_run_thread, 1 + batch);
  EXPECT_EQ(named_in(t, (root / "b/Cod").string()).by_run_thread, 3);
}

}  // namespace
}  // namespace testing_support
