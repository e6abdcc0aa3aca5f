// The README's ways back for a tree of three levels, run as a user would
// (each command line through the shell, the program found as `corvos2` on the
// PATH), compared byte for byte with the tree before it was encoded; what an
// interrupted /m run leaves, and the same command run again; and the one line
// by which a script notices a failed file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Three levels, names with blanks, an empty file, binary bytes, one file over
// a mebibyte (it goes on its own), and a file whose name begins with "." (left
// out by "." and "*", so it stays as it was both ways).
void make_tree(const fs::path& top) {
  fs::create_directories(top / "letters/2019 mail");
  write_file(top / "notes.txt", "the key is under the mat\n");
  write_file(top / "empty", "");
  write_file(top / ".profile", "stays plain\n");
  write_file(top / "letters/ann.txt", "Dear Ann,\n");
  write_file(top / "letters/photo.raw", sample(1500000));
  write_file(top / "letters/2019 mail/bob one.txt", "Dear Bob,\nsee you at noon.\n");
  write_file(top / "letters/2019 mail/zeros", std::string(4096, '\0'));
}

// A folder holding `corvos2`, which runs the binary under test, for the PATH
// of the command lines.
fs::path program_folder(const fs::path& scratch) {
  const fs::path bin = scratch / "bin";
  fs::create_directory(bin);
  write_file(bin / "corvos2", std::string("#!/bin/sh\nexec '") + CORVOS2_BINARY + "' \"$@\"\n");
  chmod_to(bin / "corvos2", 0755);
  return bin;
}

// `line` through the shell in `cwd`, with `bin` first on the PATH.
RunResult shell(const std::string& line, const fs::path& cwd, const fs::path& bin) {
  return run_corvos2({"-c", "PATH='" + bin.string() + "':\"$PATH\" && " + line}, cwd, "/bin/sh");
}

std::string readme() {
  std::ifstream in(CORVOS2_README, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One way of encoding a tree and the README's way back. Each line runs in
// the tree's top folder, or, for an archive, in the folder that holds it.
struct Recipe {
  const char* name;
  std::vector<std::string> encode;
  std::vector<std::string> back;
  bool from_above = false;  // the lines run beside the tree, named "tree"
  // Run after encoding, not in the README: what the recipe starts from.
  const char* then = nullptr;
};

void PrintTo(const Recipe& r, std::ostream* os) { *os << r.name; }

const char* const decode_every_cod =
    "find . -type d -name Cod -prune -exec corvos2 /p sunfish /d /m /s {} +";
const char* const move_each_file_up =
    "find . -path '*/Cod/Cod' -prune -exec sh -c 'for d; do mv -n \"$d\"/* \"${d%/Cod/Cod}\" && "
    "rmdir \"$d\" \"${d%/Cod}\"; done' sh {} +";

class TreeAndBack : public ::testing::TestWithParam<Recipe> {};

TEST_P(TreeAndBack, GivesTheTreeBackByteForByte) {
  const Recipe& r = GetParam();
  const std::string doc = readme();
  ASSERT_FALSE(doc.empty()) << CORVOS2_README;
  for (const auto* lines : {&r.encode, &r.back})
    for (const std::string& line : *lines)
      EXPECT_NE(doc.find(line + "\n"), std::string::npos) << "not in the README: " << line;

  ScratchDir dir;
  const fs::path bin = program_folder(dir.path());
  const fs::path tree = dir / "tree";
  make_tree(tree);
  const Snapshot before = snapshot(tree);
  ASSERT_EQ(before.size(), 7u);
  const fs::path cwd = r.from_above ? dir.path() : tree;
  for (const std::string& line : r.encode) {
    const RunResult e = shell(line, cwd, bin);
    ASSERT_EQ(e.exit_code, 0) << line << "\n" << e.out << e.err;
    ASSERT_EQ(e.out.find(" - ERROR"), std::string::npos) << e.out;
  }
  if (r.from_above)
    EXPECT_EQ(fs::file_size(dir / "tree.tar.cod") % 512, 0u) << "no archive was encoded";
  else
    EXPECT_FALSE(snapshot(tree) == before) << "nothing was encoded";
  if (r.then) {
    const RunResult t = shell(r.then, cwd, bin);
    ASSERT_EQ(t.exit_code, 0) << t.out << t.err;
  }
  for (const std::string& line : r.back) {
    const RunResult b = shell(line, cwd, bin);
    EXPECT_EQ(b.exit_code, 0) << line << "\n" << b.out << b.err;
    EXPECT_EQ(b.out.find(" - ERROR"), std::string::npos) << b.out;
  }
  const Snapshot after = snapshot(tree);
  EXPECT_TRUE(after == before) << listing(tree);
  EXPECT_EQ(listing(tree),
            ".profile empty letters/ letters/2019 mail/ letters/2019 mail/bob one.txt "
            "letters/2019 mail/zeros letters/ann.txt letters/photo.raw notes.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Recipes, TreeAndBack,
    ::testing::Values(
        Recipe{.name = "in place",
               .encode = {"corvos2 /p sunfish /e /o /s ."},
               .back = {"corvos2 /p sunfish /d /o /s ."}},
        Recipe{.name = "moved into Cod",
               .encode = {"corvos2 /p sunfish /e /m /s ."},
               .back = {decode_every_cod, move_each_file_up}},
        // The plain files are still there after a plain run: the copies alone
        // (the files removed, every folder's Cod kept) come back as above.
        Recipe{.name = "copied into Cod",
               .encode = {"corvos2 /p sunfish /e /s ."},
               .back = {decode_every_cod, move_each_file_up},
               .then = "find . -name Cod -prune -o -type f ! -name '.*' -exec rm -- {} +"},
        Recipe{.name = "archive",
               .encode = {"tar cf - tree | corvos2 /p sunfish /e /c - > tree.tar.cod"},
               .back = {"corvos2 /p sunfish /d /c tree.tar.cod | tar xf -"},
               .from_above = true,
               .then = "rm -r tree"}),
    RowName());

// A plain /d /s over a tree whose plain files are still beside their Cod
// decodes those files too, each into its folder's Cod over its encoded copy,
// with OK: the README's warning. The way back decodes only the Cod folders.
TEST(TreeAndBackWarning, DecodingTheWholeTreeTakesThePlainFilesToo) {
  ScratchDir dir;
  const fs::path bin = program_folder(dir.path());
  make_tree(dir / "tree");
  ASSERT_EQ(shell("corvos2 /p sunfish /e /s .", dir / "tree", bin).exit_code, 0);
  const RunResult d = shell("corvos2 /p sunfish /d /s .", dir / "tree", bin);
  EXPECT_EQ(d.exit_code, 0);
  EXPECT_EQ(d.out.find(" - ERROR"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("DECODE   : './notes.txt' - OK\n"), std::string::npos) << d.out;
  EXPECT_EQ(content_of(dir / "tree/Cod/notes.txt"),
            convert("the key is under the mat\n", false, "sunfish"));
}

// Interrupted, a /m run over a tree leaves each file done (as its lines say)
// or as it was; the same command again converts the rest, each file once.
TEST(InterruptedTree, SameCommandAgainWithMIsSafe) {
  ScratchDir dir;
  const fs::path tree = dir / "tree";
  make_tree(tree);
  // Large enough to wipe that the signal comes while its steps go on.
  write_file(tree / "letters/big.bin", std::string(std::size_t{24} << 20, 'b'));
  const Snapshot before = snapshot(tree);
  const std::vector<std::string> args = {"/p", "sunfish", "/e", "/m", "/s", "."};
  BackgroundRun run(args, tree);
  ASSERT_TRUE(run.wait_until_shown("  CLEAN  : './letters/big.bin'"));
  ASSERT_EQ(kill(static_cast<pid_t>(run.pid()), SIGINT), 0);
  const RunResult first = run.wait();
  if (first.signal != SIGINT) GTEST_SKIP() << "the run ended before the signal came";
  // The file in hand was finished; the folder below it was not begun.
  EXPECT_NE(first.out.find("  DELETE : './letters/big.bin' - OK\n"), std::string::npos)
      << first.out;
  ASSERT_EQ(content_of(tree / "letters/2019 mail/zeros"), std::string(4096, '\0'));
  EXPECT_EQ(first.out.find("2019 mail"), std::string::npos) << first.out;

  const RunResult again = run_corvos2(args, tree);
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(again.out.find(" - ERROR"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("'./notes.txt'"), std::string::npos) << "done twice:\n" << again.out;
  // Every file once, in its folder's Cod; none twice, none left plain but
  // the one "." leaves out.
  Snapshot expected;
  for (const auto& [path, bytes] : before) {
    const fs::path p(path);
    if (p.filename().string()[0] == '.') {
      expected[path] = bytes;
      continue;
    }
    expected[(p.parent_path() / "Cod" / p.filename()).string()] = convert(bytes, true, "sunfish");
  }
  EXPECT_TRUE(snapshot(tree) == expected) << listing(tree);
}

// The exit status says nothing of single files: a script notices a failed
// file by the report, where every failure's line ends in " - ERROR" or
// " - ERROR (...)". The manual's line: its status is 0 only when the run
// ended and no line says ERROR, and it shows those lines.
TEST(FailuresForScripts, OneLineFindsEveryFailedFile) {
  const std::string line =
      "corvos2 /p sunfish /e /m '*.txt' > ../run.log && ! grep -e ' - ERROR' ../run.log";
  const std::string doc = readme();
  EXPECT_NE(doc.find(line), std::string::npos) << "not in the README: " << line;
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "one file read-only" : "every file converts");
    ScratchDir dir;
    const fs::path bin = program_folder(dir.path());
    fs::create_directory(dir / "work");
    write_file(dir / "work/a.txt", "a");
    write_file(dir / "work/b.txt", "b");
    if (fails) chmod_to(dir / "work/b.txt", 0444);
    const RunResult r = shell(line, dir / "work", bin);
    EXPECT_EQ(r.exit_code, fails ? 1 : 0) << r.out;
    EXPECT_EQ(
        r.out,
        fails ? "  CLEAN  : 'b.txt' - ERROR (can't open file)\n  DELETE : 'b.txt' - ERROR\n" : "");
  }
}

}  // namespace
}  // namespace testing_support
