// The real binary with /s over a small tree: each mask in every folder below
// its own, depth first, the outputs of each folder in its own "Cod" (or in
// place with /o), never into a "Cod", through a link, into a folder it cannot
// open, or anywhere a folder swapped while the run goes on would lead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/deep_tree.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/other_user.h"
#include "tests/support/run_binary.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> with(std::vector<std::string> switches,
                              const std::vector<std::string>& masks) {
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), masks.begin(), masks.end());
  return args;
}

std::string with_temp_suffix(std::string s, long pid) {
  const std::string tmp = first_temp_suffix(pid);
  for (std::size_t at; (at = s.find("{tmp}")) != std::string::npos;) s.replace(at, 5, tmp);
  return s;
}

// t/ holds x.txt, a/y.txt, a/b/z.txt, c/w.txt; an earlier output in a/Cod, a
// folder cOD, and a/link, a link to outside/.
void make_tree(const fs::path& d) {
  for (const char* f : {"t/x.txt", "t/a/y.txt", "t/a/b/z.txt", "t/a/Cod/old.txt", "t/cOD/v.txt",
                        "t/c/w.txt", "outside/o.txt"}) {
    fs::create_directories((d / f).parent_path());
    write_file(d / f, fs::path(f).stem().string());
  }
  fs::create_directory_symlink("../../outside", d / "t/a/link");
}

struct TreeRun {
  const char* name;
  std::string cwd;  // below the scratch folder
  std::vector<std::string> switches;
  std::vector<std::string> masks;
  std::string out;                   // "{tmp}": the run's first temporary name's six characters
  std::string files;                 // listing of t/ afterwards
  std::vector<std::string> encoded;  // files below t/ that hold their input encoded
};

void PrintTo(const TreeRun& c, std::ostream* os) { *os << c.name; }

class SubfoldersEndToEnd : public ::testing::TestWithParam<TreeRun> {};

TEST_P(SubfoldersEndToEnd, OnlyTheTree) {
  const TreeRun& c = GetParam();
  ScratchDir dir;
  make_tree(dir.path());
  const std::string outside = listing(dir / "outside");
  const RunResult r = run_corvos2(with(c.switches, c.masks), dir / c.cwd);
  EXPECT_EQ(r.out, with_temp_suffix(c.out, r.pid));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(listing(dir / "t"), c.files);
  EXPECT_EQ(listing(dir / "outside"), outside);
  EXPECT_EQ(read_file(dir / "outside/o.txt"), "o");
  EXPECT_EQ(read_file(dir / "t/cOD/v.txt"), "v");
  for (const std::string& f : c.encoded)
    EXPECT_EQ(read_file(dir / "t" / f), enc(fs::path(f).stem().string())) << f;
}

const std::string untouched = "a/ a/Cod/ a/Cod/old.txt a/b/ a/b/z.txt a/link@ a/y.txt ";

INSTANTIATE_TEST_SUITE_P(
    Runs, SubfoldersEndToEnd,
    ::testing::Values(
        TreeRun{"each_folder_into_its_own_cod",
                "t",
                {"/e", "/s"},
                {"*.txt"},
                "ENCODE   : 'x.txt' - OK\n"
                "ENCODE   : 'a/y.txt' - OK\n"
                "ENCODE   : 'a/b/z.txt' - OK\n"
                "ENCODE   : 'c/w.txt' - OK\n",
                "Cod/ Cod/x.txt a/ a/Cod/ a/Cod/old.txt a/Cod/y.txt a/b/ a/b/Cod/ a/b/Cod/z.txt "
                "a/b/z.txt a/link@ a/y.txt c/ c/Cod/ c/Cod/w.txt c/w.txt cOD/ cOD/v.txt x.txt",
                {"Cod/x.txt", "a/Cod/y.txt", "a/b/Cod/z.txt", "c/Cod/w.txt"}},
        TreeRun{"in_place_with_o",
                "t/a",
                {"/S", "/o", "/e"},
                {"*.txt"},
                "ENCODE   : 'y.txt' - OK\n"
                "  CLEAN  : 'y.txt' - OK\n"
                "  DELETE : 'y.txt' - OK\n"
                "  RENAME : 'y.txt_{tmp}' => 'y.txt' - OK\n"
                "ENCODE   : 'b/z.txt' - OK\n"
                "  CLEAN  : 'b/z.txt' - OK\n"
                "  DELETE : 'b/z.txt' - OK\n"
                "  RENAME : 'b/z.txt_{tmp}' => 'b/z.txt' - OK\n",
                untouched + "c/ c/w.txt cOD/ cOD/v.txt x.txt",
                {"a/y.txt", "a/b/z.txt"}},
        // The mask's directory part as typed, then the folders below it.
        TreeRun{"paths_as_typed_then_the_folders_below",
                "",
                {"/e", "/s"},
                {"t\\a\\*.txt", "t/nowhere*", "t/a/b/*"},
                "No such files 't/nowhere*'\n"
                "ENCODE   : 't\\a\\y.txt' - OK\n"
                "ENCODE   : 't\\a\\b/z.txt' - OK\n"
                "ENCODE   : 't/a/b/z.txt' - OK\n",
                "a/ a/Cod/ a/Cod/old.txt a/Cod/y.txt a/b/ a/b/Cod/ a/b/Cod/z.txt a/b/z.txt "
                "a/link@ a/y.txt c/ c/w.txt cOD/ cOD/v.txt x.txt",
                {"a/Cod/y.txt", "a/b/Cod/z.txt"}},
        // A mask that names a folder is that folder's "*": the same lines as
        // for "a/*", the link inside it reported as "*" reports it.
        TreeRun{"folder_named_is_all_in_it_and_below",
                "t",
                {"/e", "/s"},
                {"a"},
                "Wrong file type 'a/link'\n"
                "ENCODE   : 'a/y.txt' - OK\n"
                "ENCODE   : 'a/b/z.txt' - OK\n",
                "a/ a/Cod/ a/Cod/old.txt a/Cod/y.txt a/b/ a/b/Cod/ a/b/Cod/z.txt a/b/z.txt "
                "a/link@ a/y.txt c/ c/w.txt cOD/ cOD/v.txt x.txt",
                {"a/Cod/y.txt", "a/b/Cod/z.txt"}},
        TreeRun{"folder_named_with_either_separator",
                "",
                {"/e", "/s"},
                {"t/c/", "t\\c\\"},
                "ENCODE   : 't/c/w.txt' - OK\n"
                "ENCODE   : 't\\c\\w.txt' - OK\n",
                untouched + "c/ c/Cod/ c/Cod/w.txt c/w.txt cOD/ cOD/v.txt x.txt",
                {"c/Cod/w.txt"}},
        TreeRun{"the_current_folder_named_as_dot",
                "t/c",
                {"/e", "/s"},
                {"."},
                "ENCODE   : './w.txt' - OK\n",
                untouched + "c/ c/Cod/ c/Cod/w.txt c/w.txt cOD/ cOD/v.txt x.txt",
                {"c/Cod/w.txt"}},
        TreeRun{"an_empty_mask_names_no_folder",
                "t/c",
                {"/e", "/s"},
                {""},
                "No such files ''\n",
                untouched + "c/ c/w.txt cOD/ cOD/v.txt x.txt",
                {}},
        // Never through a link: one to a folder is the mask's file, as ever.
        TreeRun{"a_link_to_a_folder_named_is_no_folder",
                "t/a",
                {"/e", "/s"},
                {"link"},
                "Wrong file type 'link'\n",
                untouched + "c/ c/w.txt cOD/ cOD/v.txt x.txt",
                {}},
        TreeRun{"a_folder_named_without_s_matches_nothing",
                "t",
                {"/e"},
                {"a", "c/", "c\\", "."},
                "No such files 'a'\n"
                "No such files 'c/'\n"
                "No such files 'c\\'\n"
                "No such files '.'\n",
                untouched + "c/ c/w.txt cOD/ cOD/v.txt x.txt",
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder its user cannot open (mode 000) is passed over, and the run goes
// on below its siblings. Root opens any folder, so the run is made as the
// second user.
TEST(SubfoldersEndToEndAsOtherUser, FolderThatCannotBeOpenedIsPassedOver) {
  if (const std::string why = other_user_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path w = dir / "w";
  fs::create_directory(w);
  ASSERT_EQ(chown(w.c_str(), other_uid, other_gid), 0);
  ASSERT_TRUE(as_other_user([&] {
    for (const char* d : {"a", "a/locked", "b"})
      if (mkdir((w / d).c_str(), 0755) != 0) return false;
    for (const char* f : {"a/locked/in.txt", "a/y.txt", "b/z.txt"})
      if (close(creat((w / f).c_str(), 0644)) != 0) return false;
    return chmod((w / "a/locked").c_str(), 0) == 0;
  }));
  const RunResult r = run_corvos2_as_other_user(with({"/e", "/s"}, {"*.txt"}), w);
  EXPECT_EQ(r.out, "ENCODE   : 'a/y.txt' - OK\nENCODE   : 'b/z.txt' - OK\n");
  EXPECT_EQ(r.exit_code, 0);
  chmod_to(w / "a/locked", 0755);
  EXPECT_EQ(listing(w / "a/locked"), "in.txt");
}

// Listed as "sub/x" below the current folder, then "sub" is moved away and a
// link to a folder outside the tree put in its place while the big first
// file converts (the run held still meanwhile): neither folder's "x" may be
// converted, wiped or deleted, and nothing is made outside the tree.
TEST(SubfoldersEndToEndMidRun, FolderSwappedForALinkLeadsNowhere) {
  ScratchDir dir;
  fs::create_directories(dir / "tree/sub");
  {
    // Sparse: quick to make, and converting it still takes a while.
    std::FILE* big = std::fopen((dir / "tree/big").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), 128 << 20), 0);
    std::fclose(big);
  }
  write_file(dir / "tree/sub/x", "x as listed");
  fs::create_directory(dir / "outside");
  write_file(dir / "outside/x", "someone else's x");
  // The label is printed once every mask is listed, before the file is opened.
  const auto [seen, r] =
      run_with_folder_swapped_for_link(with({"/e", "/m", "/s"}, {"*"}), dir / "tree",
                                       "ENCODE   : 'big'", dir / "tree/sub", "../outside");
  ASSERT_EQ(seen.find("'sub/x'"), std::string::npos) << "stopped too late: " << seen;

  EXPECT_EQ(listing(dir / "outside"), "x");
  EXPECT_EQ(read_file(dir / "outside/x"), "someone else's x");
  EXPECT_EQ(listing(dir / "tree/sub.orig"), "x");
  EXPECT_EQ(read_file(dir / "tree/sub.orig/x"), "x as listed");
  const std::string vanished = "Can't read attributes of file 'sub/x'\n";
  EXPECT_TRUE(r.out.size() >= vanished.size() &&
              r.out.compare(r.out.size() - vanished.size(), vanished.size(), vanished) == 0)
      << r.out;
  EXPECT_EQ(r.exit_code, 1) << r.out;
}

// Why the peak memory of a run says nothing of the program's here, or null.
#if defined(CORVOS2_ADDRESS_SANITIZER)
constexpr const char* unmeasurable = "a sanitizer's memory says nothing of the program's";
#elif defined(CORVOS2_EMULATOR)
constexpr const char* unmeasurable = "the peak would be " CORVOS2_EMULATOR "'s";
#else
constexpr const char* unmeasurable = nullptr;
#endif

// The most memory (resident, KiB) of a /s run for "*.enc" in a folder that
// holds a chain of `depth` folders with one file at its bottom, and whether
// the run reached that file.
struct ChainRun {
  long peak_kib = 0;
  bool reached_bottom = false;
};

ChainRun run_over_chain(int depth) {
  ScratchDir dir;
  ChainRun run;
  if (!make_folder_chain(dir.path(), "d", depth)) return run;
  // One file at the bottom, to show that the walk got there.
  {
    int at = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; at >= 0 && i < depth; ++i) {
      const int next = openat(at, "d", O_RDONLY | O_DIRECTORY);
      close(at);
      at = next;
    }
    const int f = at >= 0 ? openat(at, "f.enc", O_WRONLY | O_CREAT, 0644) : -1;
    if (f >= 0 && write(f, "x", 1) == 1) run.reached_bottom = true;
    if (f >= 0) close(f);
    if (at >= 0) close(at);
  }
  // Measured, it is traced; a leak checker, which traces the process itself,
  // could not run then, and an emulator would be measured in its place.
  std::FILE* out = std::tmpfile();
  const std::vector<std::string> words = corvos2_words(with({"/e", "/s"}, {"*.enc"}));
  const auto prepare = [&] {
    return give_standard(-1, fileno(out), fileno(out), dir.path().c_str());
  };
  const Ending end = unmeasurable ? wait_for_end(spawn(words, prepare))
                                  : wait_for_measured_end(spawn_measured(words, prepare));
  const std::string said = whole_file(out);
  std::fclose(out);
  run.peak_kib = end.peak_kib;
  const std::string bottom_done = "f.enc' - OK\n";
  run.reached_bottom =
      run.reached_bottom && end.exit_code == 0 && said.size() > bottom_done.size() &&
      said.compare(said.size() - bottom_done.size(), bottom_done.size(), bottom_done) == 0;
  if (depth > 0) {
    EXPECT_TRUE(remove_tree(dir.path(), "d")) << "the chain of " << depth << " folders stays";
  }
  return run;
}

// Each folder of a walk keeps its name, never its own copy of the whole
// path: memory grows with the depth, not with its square (at 40,000 folders
// that would be gigabytes).
TEST(SubfoldersEndToEndDeep, MemoryGrowsWithTheDepthNotItsSquare) {
  const ChainRun flat = run_over_chain(0);
  const ChainRun shallow = run_over_chain(10000);
  const ChainRun deep = run_over_chain(40000);
  EXPECT_TRUE(flat.reached_bottom);
  ASSERT_TRUE(shallow.reached_bottom && deep.reached_bottom);
  if (unmeasurable) GTEST_SKIP() << unmeasurable;
  ASSERT_GT(flat.peak_kib, 0);
  // A folder that holds no entry is kept in a few dozen bytes: 40,000 of
  // them take a few mebibytes at most.
  const long shallow_growth = shallow.peak_kib - flat.peak_kib;
  const long deep_growth = deep.peak_kib - flat.peak_kib;
  EXPECT_LT(deep_growth, 4 * 1024) << "KiB over a flat run at 40,000 folders (" << shallow_growth
                                   << " KiB at 10,000, flat " << flat.peak_kib << " KiB)";
  EXPECT_LT(deep_growth, 6 * shallow_growth + 1024) << "four times as deep, at most about four "
                                                       "times as much: "
                                                    << shallow_growth << " KiB at 10,000";
}

}  // namespace
}  // namespace testing_support
