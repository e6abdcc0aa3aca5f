// The fault matrix: one run per file operation of a whole run, with that one
// operation failed by a real error number (strace's injection at the system
// call; its log proves the fault fired). After every case the run's promise
// must hold (tests/support/run_invariant.h), the run must end normally, and the step
// that met the fault must not report " - OK".
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const char* const password = "abcd";
const std::vector<std::string> inputs = {"a.bin", "b.txt", "e.txt"};

// Every call a run makes on its files (and a few it makes around them).
const std::vector<std::string> traced = {
    "read",   "write",    "pwrite64",  "writev",     "lseek",     "fsync",  "fdatasync",
    "close",  "openat",   "rename",    "renameat",   "renameat2", "link",   "linkat",
    "unlink", "unlinkat", "ftruncate", "fcntl",      "fchown",    "fchmod", "fchmodat",
    "chmod",  "mkdir",    "mkdirat",   "newfstatat", "getdents64"};

const std::map<std::string, std::vector<std::string>> errors_for = {
    {"write", {"ENOSPC", "EIO", "EFBIG"}},
    {"pwrite64", {"ENOSPC", "EIO"}},
    {"writev", {"ENOSPC", "EIO"}},
    {"read", {"EIO"}},
    {"lseek", {"EINVAL"}},
    {"fcntl", {"EAGAIN", "ENOLCK"}},
    {"fchown", {"EPERM"}},
    {"mkdirat", {"ENOSPC", "EIO"}},
    {"fsync", {"EIO", "ENOSPC"}},
    {"fdatasync", {"EIO", "ENOSPC"}},
    {"close", {"EIO"}},
    {"openat", {"EACCES", "ENOSPC"}},
    {"renameat", {"EACCES", "EIO"}},
    {"renameat2", {"EACCES", "EIO"}},
    {"rename", {"EACCES", "EIO"}},
    {"link", {"EACCES", "EIO"}},
    {"linkat", {"EACCES", "EIO"}},
    {"unlink", {"EACCES", "EIO"}},
    {"unlinkat", {"EACCES", "EIO"}},
    {"ftruncate", {"EIO"}},
    {"chmod", {"EACCES"}},
    {"fchmod", {"EACCES"}},
    {"fchmodat", {"EACCES"}},
    {"mkdir", {"ENOSPC", "EIO"}},
    {"newfstatat", {"EIO"}},
    {"getdents64", {"EIO"}}};

void make_fixture(const fs::path& d) {
  std::string big(2600000, '\0');  // three stream buffers and three wipe pieces
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4099);
  write_file(d / "a.bin", big);
  write_file(d / "b.txt", "hello\n");
  write_file(d / "e.txt", "");
  write_file(d / "other.dat", "not matched, never touched");
}

// What a traced call acted on, relative to the scratch directory.
struct Target {
  std::string rel;    // "" when not below the directory
  std::string flags;  // of the open that gave the descriptor, or of this open
  bool via_fd = false;
};

std::string without_temp_suffix(const std::string& s) {
  static const std::regex temp("_[0-9a-z][0-9a-v]\\.[0-9a-v]{3}");
  // A file without a name shows as its inode number, which differs per run.
  static const std::regex unnamed("/#[0-9]+>");
  return std::regex_replace(std::regex_replace(s, temp, "_TMP"), unnamed, "/#TMP>");
}

// The call as it must reappear in the faulted run: the call and what it acts
// on. The data, addresses and results differ once it fails; the pid, the
// directory and the process-id part of temporary names differ from run to run.
std::string key_of(const std::string& line, const fs::path& dir) {
  std::string s = line.substr(line.find(' ') + 1);
  while (!s.empty() && s[0] == ' ') s.erase(0, 1);
  const std::string name = s.substr(0, s.find('('));
  static const std::regex result("\\) *= .*$");
  s = std::regex_replace(s, result, ")");
  std::size_t end = std::string::npos;
  if (name == "read" || name == "write" || name == "pwrite64" || name == "writev" ||
      name == "getdents64")
    end = s.find(", ");
  if (name == "newfstatat") end = s.find(", ", s.find(", ") + 2);
  s = s.substr(0, end);
  for (std::size_t at; (at = s.find(dir.string())) != std::string::npos;)
    s.replace(at, dir.string().size(), "{dir}");
  return without_temp_suffix(s);
}

std::string input_of(const std::string& rel, bool& is_output) {
  is_output = false;
  for (const std::string& in : inputs) {
    if (rel == in) return in;
    const std::string shape = without_temp_suffix(rel);
    if (rel == "Cod/" + in || shape == in + "_TMP" || shape == "Cod/" + in + "_TMP") {
      is_output = true;
      return in;
    }
  }
  return "";
}

class FdTable {
 public:
  explicit FdTable(std::string dir) : dir_(std::move(dir) + "/") {}

  Target target(const TracedCall& c) {
    static const std::regex fd_arg("^\\d+ +\\w+\\((\\d+)<([^>]*)>");
    static const std::regex dirfd_name("^\\d+ +\\w+\\(\\d+<([^>]*)>, \"([^\"]+)\"");
    static const std::regex at_arg("^\\d+ +\\w+\\(AT_FDCWD<([^>]*)>, \"([^\"]*)\"");
    static const std::regex str_arg("^\\d+ +\\w+\\(\"([^\"]*)\"");
    static const std::regex opened(" = (\\d+)<[^>]*>(\\(deleted\\))?$");
    std::smatch m;
    Target t;
    if (std::regex_search(c.line, m, dirfd_name)) {
      // A name in a directory handle: what it names, not the directory.
      t.rel = relative(m[1].str() + "/" + m[2].str());
    } else if (std::regex_search(c.line, m, fd_arg)) {
      // A descriptor acts on the file it was opened on, whatever names that
      // file took since (an input moved aside for its removal, then unnamed).
      const int fd = std::stoi(m[1]);
      const std::string opened_as = fd_paths_.count(fd) ? fd_paths_[fd] : "";
      bool output = false;
      t.rel = unnamed_.count(fd)                     ? unnamed_[fd]
              : !input_of(opened_as, output).empty() ? opened_as
                                                     : relative(m[2]);
      t.flags = flags_[fd];
      t.via_fd = true;
    } else if (std::regex_search(c.line, m, at_arg)) {
      t.rel = relative(m[1].str() + "/" + m[2].str());
    } else if (std::regex_search(c.line, m, str_arg)) {
      const std::string p = m[1];
      static const std::regex proc_fd("^/proc/self/fd/(\\d+)$");
      std::smatch f;
      if (std::regex_search(p, f, proc_fd))
        t.rel = fd_paths_[std::stoi(f[1])], t.flags = flags_[std::stoi(f[1])];
      else
        t.rel = p[0] == '/' ? relative(p) : p;
    }
    if (c.name == "openat") {
      const std::size_t a = c.line.find(", O_");
      t.flags = a == std::string::npos ? "" : c.line.substr(a + 2);
      bool output = false;
      if (!input_of(t.rel, output).empty() && !output) last_input_ = t.rel;
      // An output born without a name is the output of the input in hand,
      // as if it had a temporary name in "Cod".
      const bool unnamed = t.flags.find("O_TMPFILE") != std::string::npos;
      if (unnamed && t.rel.size() >= 2 && t.rel.compare(t.rel.size() - 2, 2, "/.") == 0)
        t.rel = t.rel.substr(0, t.rel.size() - 1) + last_input_ + "_TMP";
      if (std::regex_search(c.line, m, opened)) {
        const int fd = std::stoi(m[1]);
        flags_[fd] = t.flags;
        fd_paths_[fd] = t.rel;
        if (unnamed)
          unnamed_[fd] = t.rel;
        else
          unnamed_.erase(fd);
      }
    }
    if (t.rel == ".") t.rel = "";
    return t;
  }

 private:
  std::string relative(const std::string& p) const {
    if (p + "/" == dir_) return ".";
    return p.compare(0, dir_.size(), dir_) == 0 ? p.substr(dir_.size()) : "";
  }
  std::string dir_;
  std::map<int, std::string> flags_, fd_paths_, unnamed_;
  std::string last_input_;
};

// One place to fail: the when-th call of `syscall`, and which step's line must
// then not read " - OK" ("" when the run may go on as if nothing happened).
struct Point {
  std::string syscall;
  int when = 0;
  std::string key;
  std::string step_line;     // the line's start, e.g. "ENCODE   : 'a.bin'"
  std::string step_needle;   // and a text in it
  std::string must_contain;  // or a text that must be printed
};

// Which step a failed call belongs to, from what it acted on.
// `step` carries the step of the last call that named a file of the run: a
// directory's sync belongs to it (the conversion with /m or /o, the removal
// of the input's name, the rename).
struct Step {
  std::string line, needle;
};

void expect_for(const TracedCall& c, const Target& t, Step& step, Point& p) {
  bool out = false;
  const std::string in = input_of(t.rel, out);
  const bool handle = t.flags.find("O_PATH") != std::string::npos;
  const std::string conv = "ENCODE   : '" + in + "'";
  const std::string clean = "  CLEAN  : '" + in + "'";
  if (in.empty()) {
    if (c.name == "fsync" && !step.line.empty())
      p.step_line = step.line, p.step_needle = step.needle;
    return;
  }
  if (handle || c.name == "chmod" || c.name == "fchmodat" || c.name == "fchmod") {
    if (c.name != "close") p.must_contain = "*** ERROR (can't set mode ";
  } else if (c.name == "linkat" && out && t.rel.rfind("Cod/", 0) == 0) {
    // Linking the output into "Cod" is the conversion's last step; asking
    // whether a link can be made (one to ".", which always fails) is none.
    if (c.line.find(", \".\", ") == std::string::npos) {
      p.step_line = conv;
      step = {conv, ""};
    }
  } else if (c.name == "renameat" || (c.name == "renameat2" && t.rel.rfind("Cod/", 0) == 0)) {
    // The rename into "Cod" is the conversion's last step.
    p.step_line = conv;
    step = {conv, ""};
  } else if (c.name == "renameat2" || c.name == "rename" || c.name == "link" ||
             c.name == "linkat" || c.name == "unlink" || c.name == "unlinkat") {
    // The input's name taken away: moved aside and removed (/m), or exchanged
    // for the output linked under a temporary name, and the temporary name
    // (the input's by then) removed (/o). Where one fails, the input keeps
    // its name and its line must not say it was deleted. The folder's sync
    // that follows makes that loss durable: it is the same step's.
    if (c.line.find(", \".\", ") == std::string::npos) {
      p.step_line = "  DELETE : '" + in + "'";
      step = {p.step_line, ""};
    }
  } else if (c.name == "close" && out && t.rel.rfind("Cod/", 0) != 0) {
    // With /o the output is closed, its lock given up, once it has the
    // input's name: the RENAME line reports that close.
    p.step_line = "  RENAME : ", p.step_needle = "' => '" + in + "'";
    step = {p.step_line, p.step_needle};
  } else if (c.name == "openat") {
    // An input that cannot be opened for writing is still converted; only its
    // wipe then fails to open it.
    p.must_contain = out ? " - ERROR (can't open file '" : " - ERROR (can't open file";
  } else if (c.name == "fcntl" && c.line.find("F_OFD_SETLK") != std::string::npos) {
    // An output is locked from its birth: one that cannot be is not made. It
    // is shown under its final name (with /o the input's).
    const bool in_cod = out && t.rel.rfind("Cod/", 0) == 0;
    p.must_contain = conv + " - ERROR (can't open file '" + (in_cod ? "Cod/" : "") + in + "')\n";
  } else if (out && t.via_fd && c.name != "newfstatat") {
    p.step_line = conv;
    step = {conv, ""};
  } else if (t.via_fd && c.name != "newfstatat" && c.name != "close") {
    // (A failed status of a descriptor may be stdio's own, asked only to size
    // its buffer, which then takes a default size: no step fails for it. The
    // input's close after its last use changes nothing.) Reading is the
    // conversion's, writing and positioning the opened input the wipe's.
    const bool reading = c.name == "read" || c.name == "fcntl" || t.flags.empty();
    p.step_line = reading ? conv : clean;
  }
}

std::vector<Point> points_of(const TracedRun& dry, const fs::path& dir) {
  FdTable fds(dir.string());
  std::map<std::string, int> seen;
  std::vector<Point> points;
  Step step;
  for (const TracedCall& c : dry.calls) {
    const int when = ++seen[c.name];
    const Target t = fds.target(c);
    if (t.rel.empty() && c.line.find(dir.string()) == std::string::npos &&
        c.line.find("(\"") == std::string::npos)
      continue;  // the loader, standard output
    // A sanitizer's runtime probes memory through pipes of its own, whose
    // descriptors may reuse the number of a file the run closed.
    static const std::regex on_pipe("^\\d+ +\\w+\\(\\d+<pipe:");
    if (std::regex_search(c.line, on_pipe)) continue;
    Point p{c.name, when, key_of(c.line, dir), "", "", ""};
    expect_for(c, t, step, p);
    points.push_back(p);
  }
  return points;
}

// The first line that starts with `start` and holds `needle`.
std::string line_starting(const std::string& out, const std::string& start,
                          const std::string& needle) {
  for (std::size_t at = 0; (at = out.find(start, at)) != std::string::npos; ++at) {
    if (at != 0 && out[at - 1] != '\n') continue;
    const std::string line = out.substr(at, out.find('\n', at) - at + 1);
    if (line.find(needle) != std::string::npos) return line;
  }
  return "";
}

// A file that finds no room while others wait for their commit is tried
// again on its own once they are committed (files/commit/commit_queue.h): the call that
// failed is made again after a sync, and the file's line may then say OK.
bool tried_again_after_commit(const std::vector<TracedCall>& calls, const std::string& key,
                              const fs::path& dir) {
  bool failed = false, synced = false;
  for (const TracedCall& c : calls) {
    if (c.injected) {
      failed = true;
    } else if (failed && (c.name == "fsync" || c.name == "fdatasync")) {
      synced = true;
    } else if (failed && key_of(c.line, dir) == key) {
      return synced;
    }
  }
  return false;
}

struct Mode {
  const char* name;
  std::vector<std::string> switches;
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class FaultMatrix : public ::testing::TestWithParam<Mode> {};

TEST_P(FaultMatrix, EveryFailedOperationKeepsTheData) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::string> args = {"/p", password, "/e"};
  args.insert(args.end(), GetParam().switches.begin(), GetParam().switches.end());
  args.insert(args.end(), {"a.bin", "*.txt"});
  const bool replace = std::find(args.begin(), args.end(), "/o") != args.end();

  std::vector<Point> points;
  {
    ScratchDir dir;
    make_fixture(dir.path());
    const Snapshot before = snapshot(dir.path());
    const TracedRun dry = run_traced(args, dir.path(), traced);
    ASSERT_EQ(dry.run.exit_code, 0) << dry.run.out;
    ASSERT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "");
    points = points_of(dry, dir.path());
  }
  ASSERT_GT(points.size(), 20u);

  // The status calls on the names the removal steps make (an input moved
  // aside, the copy linked beside it) are among the points.
  const bool removes = replace || std::find(args.begin(), args.end(), "/m") != args.end();
  if (removes) {
    const auto on_temporary_name = [](const Point& p) {
      return p.syscall == "newfstatat" && p.key.find("_TMP\"") != std::string::npos;
    };
    ASSERT_TRUE(std::any_of(points.begin(), points.end(), on_temporary_name));
  }

  int injected = 0;
  int deletions_checked = 0;
  int retried = 0;
  for (const Point& p : points) {
    for (const std::string& error : errors_for.at(p.syscall)) {
      SCOPED_TRACE(p.syscall + " #" + std::to_string(p.when) + " " + error + ": " + p.key);
      ScratchDir dir;
      make_fixture(dir.path());
      const Snapshot before = snapshot(dir.path());
      const TracedRun t = run_traced(args, dir.path(), traced, {p.syscall, p.when, error, ""});

      // Proof: exactly this call failed, and nothing else was injected.
      int fired = 0;
      for (const TracedCall& c : t.calls)
        if (c.injected) {
          ++fired;
          EXPECT_EQ(key_of(c.line, dir.path()), p.key);
        }
      ASSERT_EQ(fired, 1) << t.run.out;
      ++injected;

      EXPECT_EQ(t.run.signal, 0) << t.run.out;
      EXPECT_TRUE(t.run.exit_code == 0 || t.run.exit_code == 1) << t.run.out;
      EXPECT_EQ(check_invariant(dir.path(), before, inputs, password, replace), "") << t.run.out;
      const bool tried_again =
          error == "ENOSPC" && tried_again_after_commit(t.calls, p.key, dir.path());
      retried += tried_again;
      if (!p.step_line.empty() && !tried_again) {
        const std::string line = line_starting(t.run.out, p.step_line, p.step_needle);
        EXPECT_FALSE(line.empty()) << t.run.out;
        EXPECT_EQ(line.find(" - OK\n"), std::string::npos) << t.run.out;
      }
      if (!p.must_contain.empty() && !tried_again) {
        EXPECT_NE(t.run.out.find(p.must_contain), std::string::npos) << t.run.out;
      }
      // An input reported deleted is under no name at all, least of all one
      // the run made (its copy's temporary name, the name it was moved to).
      const Snapshot after = snapshot(dir.path());
      for (const std::string& in : inputs) {
        const std::string& bytes = before.at(in);
        if (bytes.empty() || t.run.out.find("  DELETE : '" + in + "' - OK\n") == std::string::npos)
          continue;
        ++deletions_checked;
        for (const auto& [name, content] : after) {
          EXPECT_NE(content, bytes) << name << " holds " << in << " after its DELETE OK\n"
                                    << t.run.out;
        }
      }
    }
  }
  if (removes) {
    EXPECT_GT(deletions_checked, 0);
  }
  RecordProperty("faults_injected", injected);
  RecordProperty("fault_points", static_cast<int>(points.size()));
  std::printf("%s: %d faults injected at %zu points, %d tried again\n", GetParam().name, injected,
              points.size(), retried);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultMatrix,
                         ::testing::Values(Mode{"plain", {}}, Mode{"m", {"/m"}}, Mode{"o", {"/o"}},
                                           Mode{"m_and_o", {"/m", "/o"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two faults in one removal step: the name the input was moved to (with /m)
// or exchanged under (with /o) fails to go, and giving the input back its
// name fails too. A second try at the removal may work: then the input is
// gone for good; when it fails as well, the input is whole under the name
// the run gave it, and the report never says DELETE OK. Listed again, the
// name the run took (with /o its output's now) is passed over.
struct DoubleFault {
  const char* name;
  const char* mode;
  const char* unlink_when;  // which removals fail ("1": the first only, "1+": all)
  bool input_stays;
};

void PrintTo(const DoubleFault& c, std::ostream* os) { *os << c.name; }

class RemovalDoubleFault : public ::testing::TestWithParam<DoubleFault> {};

TEST_P(RemovalDoubleFault, NotDeletedWhileNamed) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const DoubleFault& c = GetParam();
  const bool replace = std::string(c.mode) == "/o";
  const std::string plain = "plain text that must not stay behind\n";
  ScratchDir dir;
  write_file(dir.path() / "b.txt", plain);
  const Snapshot before = snapshot(dir.path());
  // The first renameat2 moves the input aside (/m) or exchanges it with the
  // copy (/o); the second gives it back.
  const TracedRun t =
      run_traced({"/p", password, "/e", c.mode, "b.txt", "b.txt"}, dir.path(),
                 {"unlinkat", "renameat2"}, {}, true,
                 {"-e", std::string("inject=unlinkat:error=EIO:when=") + c.unlink_when, "-e",
                  "inject=renameat2:error=EIO:when=2"});
  std::map<std::string, int> fired;
  for (const TracedCall& call : t.calls)
    if (call.injected) ++fired[call.name];
  ASSERT_EQ(fired["renameat2"], 1) << t.run.out;
  ASSERT_GE(fired["unlinkat"], 1) << t.run.out;

  EXPECT_EQ(t.run.signal, 0) << t.run.out;
  const bool deleted = t.run.out.find("  DELETE : 'b.txt' - OK\n") != std::string::npos;
  const Snapshot after = snapshot(dir.path());
  std::vector<std::string> holding;
  for (const auto& [name, content] : after)
    if (content == plain) holding.push_back(name);
  if (c.input_stays) {
    EXPECT_EQ(t.run.out,
              "ENCODE   : 'b.txt' - OK\n"
              "  CLEAN  : 'b.txt' - ERROR (can't open file)\n"
              "  DELETE : 'b.txt' - ERROR\n");
    ASSERT_EQ(holding.size(), 1u) << "the input, whole under one name\n" << t.run.out;
    EXPECT_EQ(without_temp_suffix(holding[0]), "b.txt_TMP") << t.run.out;
  } else {
    EXPECT_TRUE(deleted) << t.run.out;
    EXPECT_EQ(t.run.exit_code, 0) << t.run.out;
    EXPECT_EQ(holding, std::vector<std::string>{}) << t.run.out;
    EXPECT_EQ(check_invariant(dir.path(), before, {"b.txt"}, password, replace), "") << t.run.out;
  }
  // Whatever else, a decodable copy is there: under the input's name (/o) or in "Cod".
  const fs::path copy = replace ? dir.path() / "b.txt" : dir.path() / "Cod" / "b.txt";
  ASSERT_TRUE(fs::exists(copy)) << t.run.out;
  ScratchDir back;
  fs::copy_file(copy, back.path() / "b.txt");
  const RunResult decoded = run_corvos2({"/p", password, "/d", "b.txt"}, back.path());
  EXPECT_EQ(decoded.exit_code, 0) << decoded.out;
  EXPECT_EQ(read_file(back.path() / "Cod" / "b.txt"), plain);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RemovalDoubleFault,
    ::testing::Values(DoubleFault{"m_removed_at_the_second_try", "/m", "1", false},
                      DoubleFault{"m_never_removed", "/m", "1+", true},
                      DoubleFault{"o_removed_at_the_second_try", "/o", "1", false},
                      DoubleFault{"o_never_removed", "/o", "1+", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing_support
