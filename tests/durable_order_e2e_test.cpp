// The order in which a real run makes things durable, read from strace's
// record of its calls: an output gets a name (its final one, or with /o a
// temporary one) only once its bytes are synced; an input is wiped only once
// every change of names before it is synced; an OK is written only once every
// name and byte before it is synced. Then what a failed sync of one file of a
// batch and a signal in the middle of a batch leave.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> order_calls = {"write",    "pwrite64", "fsync",    "fdatasync",
                                              "syncfs",   "linkat",   "renameat", "renameat2",
                                              "unlinkat", "mkdirat"};

// The paths strace -y shows for a call's descriptors, in order.
std::vector<std::string> descriptor_paths(const std::string& line) {
  std::vector<std::string> paths;
  const std::size_t args = line.find('(');
  for (std::size_t at = line.find('<', args); at != std::string::npos;
       at = line.find('<', at + 1)) {
    // Only a descriptor's: "6</dir/Cod>", not a "<" inside a string.
    if (at == 0 || !std::isdigit(static_cast<unsigned char>(line[at - 1]))) continue;
    const std::size_t end = line.find('>', at);
    if (end == std::string::npos) break;
    // A file with no name left is shown as "6</dir/a_0a.bcd>(deleted)".
    const bool deleted = line.compare(end + 1, 9, "(deleted)") == 0;
    paths.push_back(line.substr(at + 1, end - at - 1) + (deleted ? " (deleted)" : ""));
    at = end;
  }
  return paths;
}

struct OrderFound {
  int outputs_named = 0;  // links of an unnamed output checked
  int wipes = 0;          // wipe writes checked
  int reports = 0;        // writes of the report checked
  std::string broken;     // the first call out of order, with why
};

// Replays the calls: which files hold bytes not yet synced, which folders
// changed names not yet synced (a syncfs covers all that completed before it).
// Every write of the report that holds an OK must find both empty.
OrderFound check_order(const std::vector<TracedCall>& calls) {
  OrderFound f;
  std::set<std::string> unsynced_files, unsynced_folders;
  std::map<std::string, std::string> path_of_descriptor;  // "6" -> its path
  const auto out_of_order = [&](const TracedCall& c, const std::string& why) {
    if (f.broken.empty()) f.broken = why + ": " + c.line;
  };
  for (const TracedCall& c : calls) {
    if (c.line.find(") = -1 ") != std::string::npos) continue;
    const std::vector<std::string> p = descriptor_paths(c.line);
    const std::size_t args = c.line.find('(') + 1;
    if (!p.empty()) path_of_descriptor[c.line.substr(args, c.line.find('<', args) - args)] = p[0];
    if (c.name == "syncfs") {
      unsynced_files.clear();
      unsynced_folders.clear();
    } else if ((c.name == "fsync" || c.name == "fdatasync") && !p.empty()) {
      unsynced_files.erase(p[0]);
      unsynced_folders.erase(p[0]);
    } else if ((c.name == "write" || c.name == "pwrite64") && !p.empty()) {
      if (c.line.compare(args, 2, "1<") == 0) {
        // A label alone promises nothing: a new "Cod" is made before its
        // first file's label and synced with that file's output's name.
        if (c.line.find(" - OK") == std::string::npos) continue;
        ++f.reports;
        if (!unsynced_files.empty()) out_of_order(c, "reported before " + *unsynced_files.begin());
        if (!unsynced_folders.empty())
          out_of_order(c, "reported before " + *unsynced_folders.begin());
        continue;
      }
      // A pipe or device is no file that a power loss could tear (the
      // sanitizers' runtime writes to a pipe of its own).
      if (!p[0].starts_with("/") || p[0].starts_with("/dev/")) continue;
      const std::string name = p[0].substr(p[0].rfind('/') + 1);
      if (p[0].ends_with(" (deleted)") && !name.starts_with("#")) {
        ++f.wipes;
        if (!unsynced_folders.empty()) out_of_order(c, "wiped before " + *unsynced_folders.begin());
      }
      unsynced_files.insert(p[0]);
    } else if (c.name == "linkat" && c.line.find("AT_EMPTY_PATH") != std::string::npos &&
               p.size() >= 2) {
      ++f.outputs_named;
      if (unsynced_files.count(p[0])) out_of_order(c, "named before its bytes were synced");
      unsynced_folders.insert(p[1]);
    } else if (const std::size_t proc = c.line.find("\"/proc/self/fd/");
               c.name == "linkat" && proc != std::string::npos && !p.empty()) {
      // An unnamed output linked through /proc where AT_EMPTY_PATH is refused.
      const std::size_t digits = proc + 15;
      const std::string fd = c.line.substr(digits, c.line.find('"', digits) - digits);
      ++f.outputs_named;
      if (unsynced_files.count(path_of_descriptor[fd]))
        out_of_order(c, "named before its bytes were synced");
      unsynced_folders.insert(p.back());
    } else if (c.name == "linkat" || c.name == "renameat" || c.name == "renameat2") {
      for (const std::string& folder : p) unsynced_folders.insert(folder);
    } else if ((c.name == "unlinkat" || c.name == "mkdirat") && !p.empty()) {
      unsynced_folders.insert(p[0]);
    }
  }
  return f;
}

// The checker itself flags a name given to unsynced bytes, a wipe before the
// folder's sync and an OK before a sync, and passes the same calls in order.
TEST(DurableOrderChecker, FlagsEachCallOutOfOrder) {
  const auto call = [](const std::string& line) {
    return TracedCall{line.substr(line.find(' ') + 1, line.find('(') - line.find(' ') - 1), line,
                      false};
  };
  const TracedCall write_out = call("1 write(6</d/Cod/#12>(deleted), \"x\", 1) = 1");
  const TracedCall sync_out = call("1 fsync(6</d/Cod/#12>(deleted)) = 0");
  const TracedCall link = call(
      "1 linkat(6</d/Cod/#12>(deleted), \"\", 5</d/Cod>, \"a\", "
      "AT_EMPTY_PATH) = 0");
  const TracedCall unlink = call("1 unlinkat(3</d>, \"a_0a.bcd\", 0) = 0");
  const TracedCall wipe = call("1 write(4</d/a_0a.bcd>(deleted), \"\\0\", 1) = 1");
  const TracedCall all = call("1 syncfs(3</d>) = 0");
  const TracedCall ok = call("1 write(1<pipe:[7]>, \"ENCODE   : 'a' - OK\\n\", 20) = 20");
  EXPECT_EQ(check_order({write_out, sync_out, link, all, unlink, all, wipe, all, ok}).broken, "");
  EXPECT_NE(check_order({write_out, link}).broken, "");
  EXPECT_NE(check_order({unlink, wipe}).broken, "");
  EXPECT_NE(check_order({write_out, sync_out, link, ok}).broken, "");
  EXPECT_NE(check_order({unlink, all, wipe, ok}).broken, "");
}

struct Mode {
  const char* name;
  std::vector<std::string> switches;  // after /p
  bool inputs_go;
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

const std::vector<Mode> modes = {
    {"plain", {"/e"}, false},         {"m", {"/e", "/m"}, true},
    {"o", {"/e", "/o"}, true},        {"m_and_o", {"/e", "/m", "/o"}, true},
    {"decode_m", {"/d", "/m"}, true}, {"decode_o", {"/d", "/o"}, true},
};

std::string content(int i) {
  std::string s(static_cast<std::size_t>(1 + i * 397), '\0');
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>(k * 13 + i);
  return s;
}

// Ten small files and, among them, one large enough to go on its own: the
// run's first file goes alone, then batches form around the large one.
std::vector<std::string> make_inputs(const fs::path& dir, bool decode) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    const std::string data = i == 5 ? std::string(1536 * 1024 + 3, 'L') : content(i);
    write_file(dir / name, decode ? enc(data) : data);
    names.push_back(name);
  }
  return names;
}

class DurableOrder : public ::testing::TestWithParam<Mode> {};

TEST_P(DurableOrder, EachStepWaitsForTheSyncItReliesOn) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const Mode& m = GetParam();
  ScratchDir dir;
  const std::vector<std::string> inputs = make_inputs(dir.path(), m.switches[0] == "/d");
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), m.switches.begin(), m.switches.end());
  args.push_back("*.txt");
  const TracedRun t = run_traced(args, dir.path(), order_calls, {}, true, {"-s", "64"});
  ASSERT_EQ(t.run.exit_code, 0) << t.run.out;
  EXPECT_EQ(t.run.out.find("ERROR"), std::string::npos) << t.run.out;
  const OrderFound f = check_order(t.calls);
  EXPECT_EQ(f.broken, "") << t.run.out;
  EXPECT_GE(f.outputs_named, 10) << "no output was seen getting its name";
  EXPECT_GT(f.reports, 0) << "no report was seen written";
  if (m.inputs_go) {
    EXPECT_GE(f.wipes, 10) << "no wipe was seen";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DurableOrder, ::testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });

// The n-th call (from 1) of `name` whose line holds `needle`, counted among
// all calls of `name`; 0 when there is none.
int when_of(const std::vector<TracedCall>& calls, const std::string& name,
            const std::string& needle, int n) {
  int count = 0, found = 0;
  for (const TracedCall& c : calls) {
    if (c.name != name) continue;
    ++count;
    if (c.line.find(needle) != std::string::npos && ++found == n) return count;
  }
  return 0;
}

// Where syncfs fails (as it does for a lost write anywhere on the file
// system), each file of the batch is synced on its own: the one whose sync
// fails gets its ERROR in its place and keeps its input, the others go on.
class SharedSyncFailure : public ::testing::TestWithParam<Mode> {};

TEST_P(SharedSyncFailure, OnlyTheFileWhoseSyncFailedFails) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const Mode& m = GetParam();
  const bool replace = m.switches.back() == "/o";
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), m.switches.begin(), m.switches.end());
  args.insert(args.end(), {"a.txt", "b.txt", "c.txt", "d.txt"});
  const std::vector<std::string> inputs = {"a.txt", "b.txt", "c.txt", "d.txt"};
  const auto fixture = [&](const fs::path& d) {
    for (std::size_t i = 0; i < inputs.size(); ++i)
      write_file(d / inputs[i], content(static_cast<int>(i) + 3));
  };
  const std::vector<std::string> no_syncfs = {"-e", "inject=syncfs:error=EIO"};
  // The outputs are synced one by one in the list's order: a's alone, then
  // b's, c's and d's. c's is the third of them.
  const std::string output_mark = replace ? "/#" : "/Cod/#";
  int when = 0;
  {
    ScratchDir dir;
    fixture(dir.path());
    const TracedRun dry = run_traced(args, dir.path(), {"fsync", "syncfs"}, {}, true, no_syncfs);
    ASSERT_EQ(dry.run.exit_code, 0) << dry.run.out;
    when = when_of(dry.calls, "fsync", output_mark, 3);
    ASSERT_GT(when, 0) << "c.txt's output was not synced on its own";
  }
  ScratchDir dir;
  fixture(dir.path());
  const Snapshot before = snapshot(dir.path());
  const TracedRun t = run_traced(args, dir.path(), {"fsync", "syncfs"}, {"fsync", when, "EIO", ""},
                                 true, no_syncfs);
  // The run's own process id, which its temporary names hold (the first
  // field of strace's lines; the run's is strace's).
  ASSERT_FALSE(t.calls.empty());
  const long pid = std::stol(t.calls.front().line);
  // Each file's lines in their place; c's conversion fails and it goes no
  // further. (With /o the RENAME lines name temporary names.)
  std::string expected;
  for (const std::string& in : inputs) {
    expected += "ENCODE   : '" + in + "'" + (in == "c.txt" ? " - ERROR\n" : " - OK\n");
    if (in == "c.txt" || !m.inputs_go) continue;
    expected += "  CLEAN  : '" + in + "' - OK\n  DELETE : '" + in + "' - OK\n";
    if (replace)
      expected += "  RENAME : '" + in + "_" + first_temp_suffix(pid) + "' => '" + in + "' - OK\n";
  }
  EXPECT_EQ(t.run.out, expected);
  EXPECT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "") << t.run.out;
  EXPECT_EQ(read_file(dir / "c.txt"), content(5)) << "c.txt lost its bytes";
  EXPECT_FALSE(fs::exists(dir / "Cod/c.txt"));
  for (const std::string in : {"a.txt", "b.txt", "d.txt"}) {
    const fs::path out = replace ? dir / in : dir / "Cod" / in;
    ASSERT_TRUE(fs::exists(out)) << in;
    EXPECT_EQ(read_file(out), enc(content(in[0] - 'a' + 3))) << in;
    if (m.inputs_go && !replace) {
      EXPECT_FALSE(fs::exists(dir / in));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SharedSyncFailure,
                         ::testing::Values(Mode{"plain", {"/e"}, false},
                                           Mode{"m", {"/e", "/m"}, true},
                                           Mode{"o", {"/e", "/o"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal in the middle of a batch: before its outputs are synced it ends
// the run with the batch's inputs as they were and nothing of them said;
// once the first of them is named it waits until every file of the batch is
// done and reported, and the file after the batch is not begun.
struct SignalPoint {
  const char* name;
  const char* mode;
  const char* call;  // where the signal comes: the batch's output sync, or a naming
  bool batch_done;
};

void PrintTo(const SignalPoint& s, std::ostream* os) { *os << s.name; }

class SignalMidBatch : public ::testing::TestWithParam<SignalPoint> {};

TEST_P(SignalMidBatch, LeavesEveryFileOfTheBatchAsItsLinesSay) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const SignalPoint& s = GetParam();
  const bool replace = std::string(s.mode) == "/o";
  // a goes alone (the first file), b..e form a batch, z (large) goes alone
  // after them: the batch is committed before z begins.
  const std::vector<std::string> batch = {"b.txt", "c.txt", "d.txt", "e.txt"};
  std::vector<std::string> inputs = {"a.txt"};
  inputs.insert(inputs.end(), batch.begin(), batch.end());
  inputs.push_back("z.txt");
  const auto fixture = [&](const fs::path& d) {
    for (std::size_t i = 0; i + 1 < inputs.size(); ++i)
      write_file(d / inputs[i], content(static_cast<int>(i) + 1));
    write_file(d / "z.txt", std::string(1536 * 1024, 'z'));
  };
  std::vector<std::string> args = {"/p", password, "/e", s.mode};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const std::vector<std::string> calls = {"syncfs", "linkat", "renameat2"};
  int when = 0;
  {
    ScratchDir dir;
    fixture(dir.path());
    const TracedRun dry = run_traced(args, dir.path(), calls);
    ASSERT_EQ(dry.run.exit_code, 0) << dry.run.out;
    // The batch's first shared sync is that of its outputs; with /o the
    // naming that follows links d's output under a temporary name.
    when = std::string(s.call) == "syncfs" ? when_of(dry.calls, "syncfs", "", 1)
           : replace                       ? when_of(dry.calls, "linkat", "\"d.txt_", 1)
                                           : when_of(dry.calls, "linkat", "\"d.txt\"", 1);
    ASSERT_GT(when, 0) << "the point was not found in the run's calls";
  }
  ScratchDir dir;
  fixture(dir.path());
  const Snapshot before = snapshot(dir.path());
  const TracedRun t = run_traced(args, dir.path(), calls, {s.call, when, "", "SIGINT"});
  EXPECT_EQ(t.run.signal, SIGINT) << t.run.out;
  EXPECT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "") << t.run.out;
  EXPECT_NE(t.run.out.find("ENCODE   : 'a.txt' - OK\n"), std::string::npos) << t.run.out;
  EXPECT_EQ(read_file(dir / "z.txt"), std::string(1536 * 1024, 'z')) << "z was begun";
  EXPECT_EQ(t.run.out.find("'z.txt'"), std::string::npos) << t.run.out;
  for (const std::string& in : batch) {
    SCOPED_TRACE(in);
    const std::string data = content(in[0] - 'a' + 1);
    const bool said = t.run.out.find("  DELETE : '" + in + "' - OK\n") != std::string::npos;
    EXPECT_EQ(said, s.batch_done) << t.run.out;
    if (s.batch_done) {
      EXPECT_EQ(read_file(replace ? dir / in : dir / "Cod" / in), enc(data));
      if (!replace) {
        EXPECT_FALSE(fs::exists(dir / in));
      }
    } else {
      EXPECT_EQ(t.run.out.find("'" + in + "'"), std::string::npos) << t.run.out;
      EXPECT_EQ(read_file(dir / in), data);
      EXPECT_FALSE(fs::exists(dir / "Cod" / in));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SignalMidBatch,
                         ::testing::Values(SignalPoint{"m_output_sync", "/m", "syncfs", false},
                                           SignalPoint{"m_naming", "/m", "linkat", true},
                                           SignalPoint{"o_output_sync", "/o", "syncfs", false},
                                           SignalPoint{"o_naming", "/o", "linkat", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal while a full batch of a plain run is named on a thread of its own
// (64 files of 1 MiB fill one): the run ends by it only once that batch's
// lines are out, every file of it named and said; the files converted
// meanwhile get no name and no line.
TEST(SignalBehind, WaitsForTheBatchCommittedBehindAndNamesNothingAfter) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  constexpr int files = 70;
  std::vector<std::string> inputs;
  const auto data_of = [](int i) { return std::string(std::size_t{1} << 20, char('a' + i % 26)); };
  const auto fixture = [&](const fs::path& d) {
    for (int i = 0; i < files; ++i) write_file(d / inputs[static_cast<std::size_t>(i)], data_of(i));
  };
  for (int i = 0; i < files; ++i) inputs.push_back("f" + std::to_string(10 + i) + ".dat");
  const std::vector<std::string> args = {"/p", password, "/e", "*.dat"};
  // f10 goes alone; f11 to f74 fill the batch committed behind; f30 is
  // named in the middle of it.
  int when = 0;
  {
    ScratchDir dir;
    fixture(dir.path());
    const TracedRun dry = run_traced(args, dir.path(), {"linkat"}, {}, false);
    ASSERT_EQ(dry.run.exit_code, 0) << dry.run.out;
    ASSERT_FALSE(dry.calls.empty());
    const int overall = when_of(dry.calls, "linkat", "\"f30.dat\"", 1);
    ASSERT_GT(overall, 0) << "f30's output was not named";
    const std::string& named_f30 = dry.calls[static_cast<std::size_t>(overall - 1)].line;
    const std::string thread = named_f30.substr(0, named_f30.find(' ') + 1);
    ASSERT_NE(thread, dry.calls.front().line.substr(0, dry.calls.front().line.find(' ') + 1))
        << "f30 was not named behind: " << named_f30;
    // strace counts each thread's calls apart: the signal comes at the
    // when-th linkat of the thread that names f30, not of the whole run.
    for (int i = 0; i < overall; ++i)
      when += dry.calls[static_cast<std::size_t>(i)].line.starts_with(thread);
  }
  ScratchDir dir;
  fixture(dir.path());
  const Snapshot before = snapshot(dir.path());
  const TracedRun t =
      run_traced(args, dir.path(), {"linkat"}, {"linkat", when, "", "SIGINT"}, false);
  EXPECT_EQ(t.run.signal, SIGINT) << t.run.out;
  EXPECT_EQ(check_invariant(dir.path(), before, inputs, password, false), "") << t.run.out;
  for (int i = 0; i < files; ++i) {
    const std::string& in = inputs[static_cast<std::size_t>(i)];
    SCOPED_TRACE(in);
    const bool said = t.run.out.find("ENCODE   : '" + in + "' - OK\n") != std::string::npos;
    if (i <= 64) {
      EXPECT_TRUE(said) << t.run.out;
      EXPECT_EQ(read_file(dir / "Cod" / in), enc(data_of(i)));
    } else {
      EXPECT_EQ(t.run.out.find("'" + in + "'"), std::string::npos) << t.run.out;
      EXPECT_FALSE(fs::exists(dir / "Cod" / in));
    }
    EXPECT_EQ(read_file(dir / in), data_of(i));
  }
}

// A directory listed again after another one, while files of both wait in a
// batch: committing them (here before a large file that goes alone) must
// not close the handles of the directory in hand.
class DirectoryListedAgain : public ::testing::TestWithParam<Mode> {};

TEST_P(DirectoryListedAgain, KeepsItsHandlesWhileItsFilesAreInHand) {
  const Mode& m = GetParam();
  const bool replace = m.switches.back() == "/o";
  ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const std::vector<std::string> inputs = {"a/1.txt", "a/2.txt", "b/3.txt", "b/4.txt", "a/big.bin"};
  for (std::size_t i = 0; i < inputs.size(); ++i)
    write_file(dir / inputs[i], i + 1 < inputs.size() ? content(static_cast<int>(i))
                                                      : std::string(1536 * 1024, 'B'));
  const Snapshot before = snapshot(dir.path());
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), m.switches.begin(), m.switches.end());
  args.insert(args.end(), {"a/*.txt", "b/*", "a/big.bin"});
  const RunResult r = run_corvos2(args, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  for (const std::string& in : inputs)
    EXPECT_NE(r.out.find("ENCODE   : '" + in + "' - OK\n"), std::string::npos) << r.out;
  EXPECT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "") << r.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, DirectoryListedAgain,
                         ::testing::Values(Mode{"plain", {"/e"}, false},
                                           Mode{"m", {"/e", "/m"}, true},
                                           Mode{"o", {"/e", "/o"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the sync of the inputs' folder fails after their names went, the
// names are gone all the same: each CLEAN and DELETE line ends in ERROR (the
// loss is not known to be durable, so nothing is wiped), the copy is complete
// in its place (in "Cod", or with /o under the input's name, its RENAME line
// ending in ERROR), and what is left is what the lines and the manual say.
class FolderSyncFailureAfterRemoval : public ::testing::TestWithParam<Mode> {};

TEST_P(FolderSyncFailureAfterRemoval, NamesGoneAndCopiesInPlace) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const Mode& m = GetParam();
  const bool replace = m.switches.back() == "/o";
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), m.switches.begin(), m.switches.end());
  args.insert(args.end(), {"a.txt", "b.txt"});
  const auto fixture = [](const fs::path& d) {
    write_file(d / "a.txt", content(3));
    write_file(d / "b.txt", content(4));
  };
  // Each folder synced on its own: the inputs' folder after b.txt's name
  // went is the last sync of the folder itself.
  const std::vector<std::string> no_syncfs = {"-e", "inject=syncfs:error=EIO"};
  const std::vector<std::string> calls = {"fsync", "syncfs", "unlinkat"};
  int when = 0;
  {
    ScratchDir dir;
    fixture(dir.path());
    const TracedRun dry = run_traced(args, dir.path(), calls, {}, true, no_syncfs);
    ASSERT_EQ(dry.run.exit_code, 0) << dry.run.out;
    int fsyncs = 0;
    bool removed = false;
    const std::string folder = "<" + dir.path().string() + ">)";
    for (const TracedCall& c : dry.calls) {
      if (c.name == "unlinkat" && c.line.find("b.txt") != std::string::npos) removed = true;
      if (c.name != "fsync") continue;
      ++fsyncs;
      if (removed && c.line.find(folder) != std::string::npos) when = fsyncs;
    }
    ASSERT_GT(when, 0) << "the inputs' folder was not synced after b.txt's name went";
  }
  ScratchDir dir;
  fixture(dir.path());
  const TracedRun t =
      run_traced(args, dir.path(), calls, {"fsync", when, "EIO", ""}, true, no_syncfs);
  ASSERT_FALSE(t.calls.empty());
  const long pid = std::stol(t.calls.front().line);
  std::string expected =
      "ENCODE   : 'a.txt' - OK\n  CLEAN  : 'a.txt' - OK\n  DELETE : 'a.txt' - OK\n";
  if (replace) expected += "  RENAME : 'a.txt_" + first_temp_suffix(pid) + "' => 'a.txt' - OK\n";
  expected += "ENCODE   : 'b.txt' - OK\n  CLEAN  : 'b.txt' - ERROR\n  DELETE : 'b.txt' - ERROR\n";
  if (replace) expected += "  RENAME : 'b.txt_" + first_temp_suffix(pid) + "' => 'b.txt' - ERROR\n";
  EXPECT_EQ(t.run.out, expected);
  EXPECT_EQ(listing(dir.path()), replace ? "a.txt b.txt" : "Cod/ Cod/a.txt Cod/b.txt");
  const fs::path copy = replace ? dir / "b.txt" : dir / "Cod/b.txt";
  EXPECT_EQ(content_of(copy), enc(content(4)));
  // The manual's entry for the DELETE line's ERROR tells this case apart
  // from a name that could not go, after which the input stays whole.
  std::ifstream manual(CORVOS2_MANUAL, std::ios::binary);
  std::ostringstream text;
  text << manual.rdbuf();
  const std::string page = text.str();
  const std::size_t entry = page.find("\"  DELETE : \\(aq\" path \"\\(aq \\- ERROR\"");
  ASSERT_NE(entry, std::string::npos) << CORVOS2_MANUAL;
  std::string told = page.substr(entry, page.find(".TP", entry) - entry);
  std::replace(told.begin(), told.end(), '\n', ' ');
  EXPECT_NE(told.find("could not be synced afterwards"), std::string::npos) << told;
  EXPECT_NE(told.find("the name is gone"), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(Runs, FolderSyncFailureAfterRemoval,
                         ::testing::Values(Mode{"m", {"/e", "/m"}, true},
                                           Mode{"o", {"/e", "/o"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing_support
