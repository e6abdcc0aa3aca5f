// Whole runs of the real binary in scratch folders: the file loop from the
// first mask to the last file, with the whole standard output, the exit code
// and every file left behind checked. One table for both systems: the shared
// rows run on each, and each system adds rows where it behaves otherwise
// (Linux: permission bits, links, FIFOs and devices; Windows: UTF-16 names,
// attributes instead of permission bits, drives, paths over 260 characters).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/folder.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// "{dir}": the scratch folder written with backslashes; "{drive}": its drive
// ("C:"); "{tmp}": the six characters of the run's first temporary name;
// "{long}": a folder name of 120 characters, three of which make a path
// longer than 260; "{sep}": the separator the system writes after a folder
// it added to a path.
std::string expand(std::string s, const std::string& dir, const std::string& tmp) {
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  const std::pair<std::string, std::string> keys[] = {{"{dir}", dir},
                                                      {"{drive}", dir.substr(0, 2)},
                                                      {"{tmp}", tmp},
                                                      {"{long}", std::string(120, 'l')},
                                                      {"{sep}", sep}};
  for (const auto& [key, value] : keys)
    for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  return s;
}

// One row of the tables: what to put in the folder, what to type, and what must be seen
// afterwards. The texts in args, out and files may hold the keys of expand(), which the test fills
// in just before use.
struct Scenario {
  const char* name;
  // Linux rows store lambdas that take a path here, which works because Folder converts to one
  // when the function is called.
  std::function<void(const Folder&)> setup;
  std::vector<std::string> args;  // after "/p abcd"
  // The whole standard output, compared exactly, so a missing, extra or reordered line fails the
  // row.
  std::string out;
  // Conversion errors reported for single files leave this at 0 in the rows below, so the output
  // text is what tells success from failure.
  int exit_code;
  std::string files;  // Folder::listing() afterwards
  // Looks at file contents and permissions, which the listing of names can't show. It must not be
  // empty, since calling an empty std::function throws; rows with nothing to add use no_check.
  std::function<void(const Folder&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scenario. Without it a failing row would be printed as a dump of the object's bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const std::string alpha = "alpha";
const std::string beta = "beta";
// Long enough to run through the 256 byte values of the pattern several times, zero bytes included
// (the first at index 219: 219 * 7 + 3 = 1536 = 6 * 256), so text handling that stops at a zero
// byte would show.
const std::string long_text = sample(1000);

// Linux rows call this with a path, which converts to a Folder.
void one_file(const Folder& d) { d.file("a.txt", alpha); }
void no_check(const Folder&) {}

// a.txt, and sub/b.txt below it.
void one_file_and_one_below(const Folder& d) {
  one_file(d);
  d.dir("sub");
  d.file("sub/b.txt", beta);
}
const std::string both_encoded = "Cod/ Cod/a.txt a.txt sub/ sub/Cod/ sub/Cod/b.txt sub/b.txt";
void check_both_encoded(const Folder& d) {
  EXPECT_EQ(d.read("Cod/a.txt"), enc(alpha));
  EXPECT_EQ(d.read("sub/Cod/b.txt"), enc(beta));
}

// The full sequence for a.txt replaced in place: the copy is written under a temporary name, the
// input is wiped and deleted, and only then does the copy take over the name. "{tmp}" depends on
// the process id and is filled in after the run.
const std::string converted_a_by_o =
    "ENCODE   : 'a.txt' - OK\n"
    "  CLEAN  : 'a.txt' - OK\n"
    "  DELETE : 'a.txt' - OK\n"
    "  RENAME : 'a.txt_{tmp}' => 'a.txt' - OK\n";

// Rows for both systems: they reach the folder only through Folder.
const Scenario shared_rows[] = {
    {"decode back out of Cod",
     [](const Folder& d) {
       // The input folder is itself called Cod, and the output still goes into a Cod below it:
       // Cod/a.txt becomes Cod/Cod/a.txt.
       d.dir("Cod");
       d.file("Cod/a.txt", enc(long_text));
     },
     {"/d", "Cod\\*"},
     "DECODE   : 'Cod\\a.txt' - OK\n",
     0,
     "Cod/ Cod/Cod/ Cod/Cod/a.txt Cod/a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("Cod/Cod/a.txt"), long_text); }},
    {"/m wipes and deletes the input",
     one_file,
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - OK\n"
     "  DELETE : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("Cod/a.txt"), enc(alpha)); }},
    {"read-only input with /o. A read-only input stays whole with /o, and its copy goes",
     [](const Folder& d) {
       // Wiping fails on the read-only input, so deleting is refused too and no rename follows.
       // The expected listing holds a.txt alone, which proves that the temporary copy was removed
       // as well.
       one_file(d);
       d.make_read_only("a.txt");
     },
     {"/e", "/o", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR (can't open file)\n"
     "  DELETE : 'a.txt' - ERROR\n",
     0,
     "a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("a.txt"), alpha); }},
    {"absolute mask written with backslashes, with /o",
     [](const Folder& d) {
       // "{dir}" makes the mask absolute. On Linux its slashes are turned into backslashes first,
       // so the same row checks there that a path typed in the Windows manner is understood and
       // printed back as typed.
       d.dir("d");
       d.file("d/a.txt", alpha);
     },
     {"/e", "/o", "{dir}\\d\\*"},
     "ENCODE   : '{dir}\\d\\a.txt' - OK\n"
     "  CLEAN  : '{dir}\\d\\a.txt' - OK\n"
     "  DELETE : '{dir}\\d\\a.txt' - OK\n"
     "  RENAME : '{dir}\\d\\a.txt_{tmp}' => '{dir}\\d\\a.txt' - OK\n",
     0,
     "d/ d/a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("d/a.txt"), enc(alpha)); }},
    {"a hard-linked input is deleted but not wiped",
     [](const Folder& d) {
       // Both names share one content, so wiping a.txt would destroy other.dat. CLEAN therefore
       // reports an error, while DELETE takes away just the one name and the check finds other.dat
       // whole.
       one_file(d);
       d.hard_link("a.txt", "other.dat");
     },
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR\n"
     "  DELETE : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt other.dat",
     [](const Folder& d) { EXPECT_EQ(d.read("other.dat"), alpha); }},
    // With /s a mask that names a folder is every file in it and below; "."
    // and ".." are folders like any other, with or without a separator after
    // them ("sub/.." is the scratch folder itself).
    {"/s: a dot is the current folder",
     one_file_and_one_below,
     {"/e", "/s", "."},
     "ENCODE   : '.{sep}a.txt' - OK\n"
     "ENCODE   : '.{sep}sub{sep}b.txt' - OK\n",
     0,
     both_encoded,
     check_both_encoded},
    {"/s: a dot and a backslash is the current folder",
     one_file_and_one_below,
     {"/e", "/s", ".\\"},
     "ENCODE   : '.\\a.txt' - OK\n"
     "ENCODE   : '.\\sub{sep}b.txt' - OK\n",
     0,
     both_encoded,
     check_both_encoded},
    {"/s: two dots are the folder above",
     one_file_and_one_below,
     {"/e", "/s", "sub/.."},
     "ENCODE   : 'sub/..{sep}a.txt' - OK\n"
     "ENCODE   : 'sub/..{sep}sub{sep}b.txt' - OK\n",
     0,
     both_encoded,
     check_both_encoded},
    {"/s: two dots and a backslash, with /o. Two dots and a backslash are the folder above, with "
     "/o",
     one_file_and_one_below,
     {"/d", "/o", "/s", "sub\\..\\"},
     "DECODE   : 'sub\\..\\a.txt' - OK\n"
     "  CLEAN  : 'sub\\..\\a.txt' - OK\n"
     "  DELETE : 'sub\\..\\a.txt' - OK\n"
     "  RENAME : 'sub\\..\\a.txt_{tmp}' => 'sub\\..\\a.txt' - OK\n"
     "DECODE   : 'sub\\..\\sub{sep}b.txt' - OK\n"
     "  CLEAN  : 'sub\\..\\sub{sep}b.txt' - OK\n"
     "  DELETE : 'sub\\..\\sub{sep}b.txt' - OK\n"
     "  RENAME : 'sub\\..\\sub{sep}b.txt_{tmp}' => 'sub\\..\\sub{sep}b.txt' - OK\n",
     0,
     "a.txt sub/ sub/b.txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("a.txt"), convert(alpha, false));
       EXPECT_EQ(d.read("sub/b.txt"), convert(beta, false));
     }},
    {"without /s, a dot names no file",
     one_file_and_one_below,
     {"/e", ".", ".\\"},
     "No such files '.'\n"
     "No such files '.\\'\n",
     0,
     "a.txt sub/ sub/b.txt",
     no_check},
};

#ifdef _WIN32
// Names beyond any code page: CJK, and a character outside the Basic
// Multilingual Plane (a surrogate pair in UTF-16).
const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac";
const std::string emoji = "\xf0\x9f\x98\x80";

// Windows only: Folder's wide API reaches every name.
const Scenario system_rows[] = {
    {"encode into Cod, decode back, any name",
     [](const Folder& d) {
       // The plain name goes beside the unusual one so that a single mask has to list both, in
       // this order, and print the second as UTF-8.
       one_file(d);
       d.file(cjk + " " + emoji + ".txt", long_text);
     },
     {"/e", "*.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : '" +
         cjk + " " + emoji + ".txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/" + cjk + " " + emoji + ".txt a.txt " + cjk + " " + emoji + ".txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("Cod/a.txt"), enc(alpha));
       EXPECT_EQ(d.read("Cod/" + cjk + " " + emoji + ".txt"), enc(long_text));
     }},
    {"a name beyond any code page. A name typed without wildcards, beyond any code page",
     [](const Folder& d) { d.file(emoji, alpha); },
     {"/e", "/o", emoji},
     "ENCODE   : '" + emoji +
         "' - OK\n"
         "  CLEAN  : '" +
         emoji +
         "' - OK\n"
         "  DELETE : '" +
         emoji +
         "' - OK\n"
         "  RENAME : '" +
         emoji + "_{tmp}' => '" + emoji + "' - OK\n",
     0,
     emoji,
     [](const Folder& d) { EXPECT_EQ(d.read(emoji), enc(alpha)); }},
    {"/m with /o, and /o decodes in place",
     [](const Folder& d) {
       // The switches are typed in upper case and in another order here. The expected text is the
       // one for /o alone, so /m adds nothing to it and no Cod appears.
       one_file(d);
       d.file("b.txt", enc(long_text));
     },
     {"/O", "/M", "/E", "a.txt"},
     converted_a_by_o,
     0,
     "a.txt b.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("a.txt"), enc(alpha)); }},
    // (Names that begin with "." are left alone; Wine gives them the hidden
    // attribute, Windows does not.)
    {"hidden and system entries left out. Hidden and system entries are left out of a listing",
     [](const Folder& d) {
       // The mask "*" finds only a.txt, while "h" typed in full is still converted in spite of its
       // attribute. Nothing names s, so it stays in the listing without a copy in Cod.
       one_file(d);
       d.file("h", "hidden");
       d.add_attributes("h", FILE_ATTRIBUTE_HIDDEN);
       d.file("s", "system");
       d.add_attributes("s", FILE_ATTRIBUTE_SYSTEM);
     },
     {"/e", "*", "h"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : 'h' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/h a.txt h s",
     no_check},
    {"read-only input and copy with /m. A read-only input stays with /m, and its copy is read-only",
     [](const Folder& d) {
       // The attribute blocks wiping and deleting but not reading, so the copy is made and both
       // files remain.
       one_file(d);
       d.add_attributes("a.txt", FILE_ATTRIBUTE_READONLY);
     },
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR (can't open file)\n"
     "  DELETE : 'a.txt' - ERROR\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("a.txt"), alpha);
       EXPECT_EQ(d.read("Cod/a.txt"), enc(alpha));
       // The copy takes the attribute over from its input; the next row is the counterpart with a
       // writable input.
       EXPECT_TRUE(d.read_only("Cod/a.txt"));
     }},
    {"a writable input's copy is not read-only",
     one_file,
     {"/e", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const Folder& d) { EXPECT_FALSE(d.read_only("Cod/a.txt")); }},
    {"read-only earlier output kept. A read-only earlier output is not replaced, a writable one is",
     [](const Folder& d) {
       // Two inputs in one run show that the failure on a.txt doesn't stop the loop: b.txt is
       // still converted, wiped and deleted.
       one_file(d);
       d.file("b.txt", alpha);
       d.dir("Cod");
       d.file("Cod/a.txt", "old");
       d.add_attributes("Cod/a.txt", FILE_ATTRIBUTE_READONLY);
       // Comparing the whole file with enc(alpha) would reveal old bytes left behind the end of
       // the new content.
       d.file("Cod/b.txt", "a longer earlier output");
     },
     {"/e", "/m", "*.txt"},
     "ENCODE   : 'a.txt' - ERROR (can't open file 'Cod/a.txt')\n"
     "ENCODE   : 'b.txt' - OK\n"
     "  CLEAN  : 'b.txt' - OK\n"
     "  DELETE : 'b.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/b.txt a.txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("Cod/a.txt"), "old");
       EXPECT_EQ(d.read("Cod/b.txt"), enc(alpha));
       // Under /m the input may be destroyed only once its copy exists, so a failed conversion has
       // to leave it untouched.
       EXPECT_EQ(d.read("a.txt"), alpha);
     }},
    {"a drive prefix stays with the directory part",
     [](const Folder& d) {
       // "C:a.txt" without a backslash means a.txt in the current folder of drive C, so Cod must
       // be created in that folder and the prefix kept in the printed names, also when a wildcard
       // follows it.
       one_file(d);
       d.file("b.txt", alpha);
     },
     {"/e", "/m", "{drive}a.txt", "{drive}b*"},
     "ENCODE   : '{drive}a.txt' - OK\n"
     "  CLEAN  : '{drive}a.txt' - OK\n"
     "  DELETE : '{drive}a.txt' - OK\n"
     "ENCODE   : '{drive}b.txt' - OK\n"
     "  CLEAN  : '{drive}b.txt' - OK\n"
     "  DELETE : '{drive}b.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/b.txt",
     no_check},
    {"paths longer than 260 characters",
     [](const Folder& d) {
       // The same name as "{long}". Three of them with two separators make 362 characters, and
       // "/a.txt" brings the path to 368, over the limit of 260 even before the scratch folder is
       // put in front.
       const std::string l(120, 'l');
       d.dir(l);
       d.dir(l + "/" + l);
       d.dir(l + "/" + l + "/" + l);
       d.file(l + "/" + l + "/" + l + "/a.txt", alpha);
     },
     {"/e", "/m", "{long}\\{long}\\{long}\\*"},
     "ENCODE   : '{long}\\{long}\\{long}\\a.txt' - OK\n"
     "  CLEAN  : '{long}\\{long}\\{long}\\a.txt' - OK\n"
     "  DELETE : '{long}\\{long}\\{long}\\a.txt' - OK\n",
     0,
     "{long}/ {long}/{long}/ {long}/{long}/{long}/ {long}/{long}/{long}/Cod/ "
     "{long}/{long}/{long}/Cod/a.txt",
     [](const Folder& d) {
       const std::string l(120, 'l');
       EXPECT_EQ(d.read(l + "/" + l + "/" + l + "/Cod/a.txt"), enc(alpha));
     }},
    {"/s: every folder below, backslashes. Every folder below, printed with backslashes, never "
     "into Cod in any case",
     [](const Folder& d) {
       // An earlier output folder in lower case is in place before the run. Windows ignores case,
       // so a.txt is written into this cod, and cod/old.txt must not be taken as an input by /s.
       one_file(d);
       for (const char* f : {"cod", "sub", "sub/deep"}) d.dir(f);
       for (const char* f : {"cod/old.txt", "sub/b.txt", "sub/deep/c.txt"}) d.file(f, alpha);
     },
     {"/e", "/s", "*.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : 'sub\\b.txt' - OK\n"
     "ENCODE   : 'sub\\deep\\c.txt' - OK\n",
     0,
     "a.txt cod/ cod/a.txt cod/old.txt sub/ sub/Cod/ sub/Cod/b.txt sub/b.txt sub/deep/ "
     "sub/deep/Cod/ sub/deep/Cod/c.txt sub/deep/c.txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("cod/old.txt"), alpha);
       // Each folder gets its own Cod beside the input; the outputs are not gathered in the top
       // one.
       EXPECT_EQ(d.read("sub/deep/Cod/c.txt"), enc(alpha));
     }},
    {"/s: a folder named, backslashes. A folder named is every file in it and below, its paths "
     "with backslashes",
     [](const Folder& d) {
       one_file(d);
       for (const char* f : {"sub", "sub/deep"}) d.dir(f);
       for (const char* f : {"sub/b.txt", "sub/deep/c.txt"}) d.file(f, alpha);
     },
     {"/e", "/s", "sub", "sub/deep/"},
     "ENCODE   : 'sub\\b.txt' - OK\n"
     "ENCODE   : 'sub\\deep\\c.txt' - OK\n"
     "ENCODE   : 'sub/deep/c.txt' - OK\n",
     0,
     "a.txt sub/ sub/Cod/ sub/Cod/b.txt sub/b.txt sub/deep/ sub/deep/Cod/ sub/deep/Cod/c.txt "
     "sub/deep/c.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("sub/deep/Cod/c.txt"), enc(alpha)); }},
    {"a name reaching another file's stream. A file name that would reach a stream of another file "
     "matches nothing",
     one_file,
     {"/e", "a.txt:hidden"},
     "No such files 'a.txt:hidden'\n",
     0,
     "a.txt",
     no_check},
};
#else
// Linux only: a row's setup and check take the folder as a path.
const Scenario system_rows[] = {
    {"encode into Cod, mask in the current directory",
     [](const fs::path& d) {
       one_file(d);
       write_file(d / "b.txt", long_text);
       // A mode set on purpose, so that the check can tell a copied mode from one that file
       // creation happened to give.
       chmod_to(d / "b.txt", 0640);
     },
     {"/e", "*.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : 'b.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/b.txt a.txt b.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha));
       EXPECT_EQ(read_file(d / "Cod/b.txt"), enc(long_text));
       // Neither /m nor /o is given, so the input has to keep its content.
       EXPECT_EQ(read_file(d / "b.txt"), long_text);
       EXPECT_EQ(perms_of(d / "Cod/b.txt"), 0640u);
     }},
    {"/o replaces the input and keeps its permissions",
     [](const fs::path& d) {
       one_file(d);
       // With /o the file that ends up as a.txt is a new one, so the mode has to be carried over
       // to the temporary copy for 0640 to survive the rename.
       chmod_to(d / "a.txt", 0640);
     },
     {"/e", "/o", "a.txt"},
     converted_a_by_o,
     0,
     "a.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "a.txt"), enc(alpha));
       EXPECT_EQ(perms_of(d / "a.txt"), 0640u);
     }},
    {"/m with /o",
     one_file,
     {"/O", "/M", "/E", "a.txt"},
     converted_a_by_o,
     0,
     "a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "a.txt"), enc(alpha)); }},
    {"/o decodes in place",
     [](const fs::path& d) { write_file(d / "a.txt", enc(long_text)); },
     {"/d", "/o", "a.txt"},
     "DECODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - OK\n"
     "  DELETE : 'a.txt' - OK\n"
     "  RENAME : 'a.txt_{tmp}' => 'a.txt' - OK\n",
     0,
     "a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "a.txt"), long_text); }},
    {"unmatched masks reported first. Unmatched masks are all reported before the first conversion",
     one_file,
     {"/e", "nothing*", "a.txt", "zz?", ""},
     "No such files 'nothing*'\n"
     "No such files 'zz?'\n"
     "No such files ''\n"
     "ENCODE   : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     no_check},
    {"a directory mask matches nothing",
     [](const fs::path& d) { fs::create_directory(d / "d"); },
     {"/e", "d", "d/", "*"},
     "No such files 'd'\n"
     "No such files 'd/'\n"
     "No such files '*'\n",
     0,
     "d/",
     no_check},
    {"a file matched twice is converted twice",
     one_file,
     {"/e", "a.txt", "*.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha)); }},
    {"read-only file matched twice. A read-only file matched twice keeps its first output, also in "
     "a Cod the run made",
     [](const fs::path& d) {
       one_file(d);
       chmod_to(d / "a.txt", 0444);
     },
     {"/e", "a.txt", "*.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : 'a.txt' - ERROR (can't open file 'Cod/a.txt')\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha)); }},
    {"file matched twice with /m. A file matched twice with /m is converted once, its later "
     "listings passed over",
     one_file,
     {"/e", "/m", "a.txt", "*.txt", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - OK\n"
     "  DELETE : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha)); }},
    {"file matched twice with /o. A file matched twice with /o is converted once, not its "
     "converted content again",
     one_file,
     {"/e", "/o", "a.txt", "a.txt"},
     converted_a_by_o,
     0,
     "a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "a.txt"), enc(alpha)); }},
    {"two spellings of a folder with /o. With /o a file reached through two spellings of its "
     "folder is converted once",
     [](const fs::path& d) {
       // "d/a.txt" and "./d/a.txt" differ as text but are one file. Comparing the typed names
       // would miss that and encode the already encoded content a second time.
       fs::create_directory(d / "d");
       write_file(d / "d/a.txt", alpha);
     },
     {"/e", "/o", "d/a.txt", "./d/*.txt"},
     "ENCODE   : 'd/a.txt' - OK\n"
     "  CLEAN  : 'd/a.txt' - OK\n"
     "  DELETE : 'd/a.txt' - OK\n"
     "  RENAME : 'd/a.txt_{tmp}' => 'd/a.txt' - OK\n",
     0,
     "d/ d/a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "d/a.txt"), enc(alpha)); }},
    {"second name with /m. With /m a second name of a converted file is converted too, wiped as "
     "its last name goes",
     [](const fs::path& d) {
       one_file(d);
       fs::create_hard_link(d / "a.txt", d / "b.txt");
     },
     {"/e", "/m", "a.txt", "b.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR\n"
     "  DELETE : 'a.txt' - OK\n"
     "ENCODE   : 'b.txt' - OK\n"
     "  CLEAN  : 'b.txt' - OK\n"
     "  DELETE : 'b.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/b.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha));
       EXPECT_EQ(read_file(d / "Cod/b.txt"), enc(alpha));
     }},
    {"second name with /o. With /o a second name of a replaced file is converted too, wiped as its "
     "last name goes",
     [](const fs::path& d) {
       one_file(d);
       fs::create_hard_link(d / "a.txt", d / "b.txt");
     },
     {"/e", "/o", "*"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR\n"
     "  DELETE : 'a.txt' - OK\n"
     "  RENAME : 'a.txt_{tmp}' => 'a.txt' - OK\n"
     "ENCODE   : 'b.txt' - OK\n"
     "  CLEAN  : 'b.txt' - OK\n"
     "  DELETE : 'b.txt' - OK\n"
     "  RENAME : 'b.txt_{tmp}' => 'b.txt' - OK\n",
     0,
     "a.txt b.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "a.txt"), enc(alpha));
       EXPECT_EQ(read_file(d / "b.txt"), enc(alpha));
       EXPECT_EQ(fs::hard_link_count(d / "a.txt"), 1u);
     }},
    {"own outputs listed again with /m. With /m the run's own outputs listed after their inputs "
     "are passed over, earlier ones not",
     [](const fs::path& d) {
       one_file(d);
       write_file(d / "b.txt", beta);
       fs::create_directory(d / "Cod");
       write_file(d / "Cod/a.txt", "an earlier a");
       write_file(d / "Cod/b.txt", "an earlier b");
       write_file(d / "Cod/z.txt", "an earlier z");
     },
     {"/e", "/m", "*", "Cod/*"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - OK\n"
     "  DELETE : 'a.txt' - OK\n"
     "ENCODE   : 'b.txt' - OK\n"
     "  CLEAN  : 'b.txt' - OK\n"
     "  DELETE : 'b.txt' - OK\n"
     "ENCODE   : 'Cod/z.txt' - OK\n"
     "  CLEAN  : 'Cod/z.txt' - OK\n"
     "  DELETE : 'Cod/z.txt' - OK\n",
     0,
     "Cod/ Cod/Cod/ Cod/Cod/z.txt Cod/a.txt Cod/b.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha));
       EXPECT_EQ(read_file(d / "Cod/b.txt"), enc(beta));
       EXPECT_EQ(read_file(d / "Cod/Cod/z.txt"), enc("an earlier z"));
     }},
    {"FIFOs, links and devices, also /m. FIFOs, links and devices are the wrong type, also for /m",
     [](const fs::path& d) {
       // The real folder d is skipped without a word, but the link to it is reported, like the
       // FIFO and the device. Following "link" under /m would wipe d/secret.
       one_file(d);
       fs::create_directory(d / "d");
       write_file(d / "d/secret", "secret");
       // The target is relative to the folder that holds the link, so this leads to the secret
       // file inside the scratch folder.
       fs::create_symlink("d/secret", d / "link");
       fs::create_directory_symlink("d", d / "dlink");
       // Opening a FIFO that has no process at its other end normally blocks, so a program that
       // opened it before checking its type would hang the test.
       ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
     },
     {"/e", "/m", "*", "\\dev\\null"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - OK\n"
     "  DELETE : 'a.txt' - OK\n"
     "Wrong file type 'dlink'\n"
     "Wrong file type 'fifo'\n"
     "Wrong file type 'link'\n"
     "Wrong file type '\\dev\\null'\n",
     0,
     "Cod/ Cod/a.txt d/ d/secret dlink@ fifo| link@",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "d/secret"), "secret"); }},
    {"output path a FIFO or a device. An output path that is a FIFO or a device is refused, not "
     "waited on or written",
     [](const fs::path& d) {
       // Both outputs are bad in ways an ordinary open would not report: the FIFO would wait for a
       // reader, and /dev/null would swallow the data with apparent success, after which /m would
       // destroy the only copy.
       one_file(d);
       write_file(d / "b.txt", alpha);
       fs::create_directory(d / "Cod");
       ASSERT_EQ(mkfifo((d / "Cod/a.txt").c_str(), 0600), 0);
       fs::create_symlink("/dev/null", d / "Cod/b.txt");
     },
     {"/e", "/m", "*.txt"},
     "ENCODE   : 'a.txt' - ERROR (can't open file 'Cod/a.txt')\n"
     "ENCODE   : 'b.txt' - ERROR (can't open file 'Cod/b.txt')\n",
     0,
     "Cod/ Cod/a.txt| Cod/b.txt@ a.txt b.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "a.txt"), alpha); }},
    {"hidden names only when the mask asks for them",
     [](const fs::path& d) {
       // "*" must not match .h, or it would be converted twice. ".*" matches the file but passes
       // over the folder .hd without a message.
       one_file(d);
       write_file(d / ".h", "hidden");
       fs::create_directory(d / ".hd");
     },
     {"/e", "*", ".*"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : '.h' - OK\n",
     0,
     ".h .hd/ Cod/ Cod/.h Cod/a.txt a.txt",
     no_check},
    {"an empty file",
     [](const fs::path& d) { write_file(d / "e", ""); },
     {"/e", "/m", "e"},
     "ENCODE   : 'e' - OK\n"
     "  CLEAN  : 'e' - OK\n"
     "  DELETE : 'e' - OK\n",
     0,
     "Cod/ Cod/e",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "Cod/e"), ""); }},
    {"a read-only input stays with /m, also for root",
     [](const fs::path& d) {
       one_file(d);
       chmod_to(d / "a.txt", 0444);
     },
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR (can't open file)\n"
     "  DELETE : 'a.txt' - ERROR\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "a.txt"), alpha);
       EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha));
       // The copy gets 0444 too, although it had to be writable while its content was being
       // produced.
       EXPECT_EQ(perms_of(d / "Cod/a.txt"), 0444u);
     }},
    {"a read-only earlier output is not replaced",
     [](const fs::path& d) {
       // The old output blocks the conversion before /m reaches the input, so neither file
       // changes.
       one_file(d);
       fs::create_directory(d / "Cod");
       write_file(d / "Cod/a.txt", "old");
       chmod_to(d / "Cod/a.txt", 0444);
     },
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - ERROR (can't open file 'Cod/a.txt')\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "Cod/a.txt"), "old");
       EXPECT_EQ(read_file(d / "a.txt"), alpha);
     }},
    {"an earlier output is replaced",
     [](const fs::path& d) {
       one_file(d);
       fs::create_directory(d / "Cod");
       // Unlike the row before, this output is writable, and the exact comparison also proves that
       // nothing of the old text remains.
       write_file(d / "Cod/a.txt", "a longer earlier output");
     },
     {"/e", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "Cod/a.txt"), enc(alpha)); }},
    {"Cod existing as a file",
     [](const fs::path& d) {
       one_file(d);
       // The name is taken by a regular file, so the output folder can't be made. The input has no
       // copy then and must survive /m.
       write_file(d / "Cod", "a file");
     },
     {"/e", "/m", "a.txt"},
     " - ERROR (can't open or create dir 'Cod'\n",
     0,
     "Cod a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "a.txt"), alpha); }},
    {"blanks, % and non-ASCII bytes in paths",
     [](const fs::path& d) { write_file(d / "a b %s %d \xc3\xa9.txt", alpha); },
     {"/e", "a b %s*"},
     "ENCODE   : 'a b %s %d \xc3\xa9.txt' - OK\n",
     0,
     "Cod/ Cod/a b %s %d \xc3\xa9.txt a b %s %d \xc3\xa9.txt",
     no_check},
    {"backslash and slash masks",
     [](const fs::path& d) {
       // Makes both levels at once. The two masks put the backslash in different places, and the
       // output repeats the directory part as typed, giving 'd/e\b.txt' for the second.
       fs::create_directories(d / "d/e");
       write_file(d / "d/a.txt", alpha);
       write_file(d / "d/e/b.txt", long_text);
     },
     {"/e", "d\\*.txt", "d/e\\*"},
     "ENCODE   : 'd\\a.txt' - OK\n"
     "ENCODE   : 'd/e\\b.txt' - OK\n",
     0,
     "d/ d/Cod/ d/Cod/a.txt d/a.txt d/e/ d/e/Cod/ d/e/Cod/b.txt d/e/b.txt",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "d/Cod/a.txt"), enc(alpha));
       // The output folder belongs to the folder of the input, so d/e gets a Cod of its own.
       EXPECT_EQ(read_file(d / "d/e/Cod/b.txt"), enc(long_text));
     }},
    {"never through a link in Cod. The output is never written through a link in Cod",
     [](const fs::path& d) {
       // The link in Cod leads back up to victim in the scratch folder. Its content and its mode
       // are both checked, since following the link could change either.
       one_file(d);
       write_file(d / "victim", "victim");
       chmod_to(d / "victim", 0600);
       fs::create_directory(d / "Cod");
       fs::create_symlink("../victim", d / "Cod/a.txt");
     },
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - ERROR (can't open file 'Cod/a.txt')\n",
     0,
     "Cod/ Cod/a.txt@ a.txt victim",
     [](const fs::path& d) {
       EXPECT_EQ(read_file(d / "victim"), "victim");
       EXPECT_EQ(perms_of(d / "victim"), 0600u);
     }},
    {"a linked Cod leading to the input. A linked Cod that leads to the input itself: a link is no "
     "output folder",
     [](const fs::path& d) {
       // With Cod leading to ".", the path Cod/a.txt is the input a.txt itself, and opening it for
       // output could empty the file before it was read.
       one_file(d);
       fs::create_directory_symlink(".", d / "Cod");
     },
     {"/e", "/m", "a.txt"},
     " - ERROR (can't open or create dir 'Cod'\n",
     0,
     "Cod@ a.txt",
     [](const fs::path& d) { EXPECT_EQ(read_file(d / "a.txt"), alpha); }},
};
#endif

class FileLoop : public ::testing::TestWithParam<Scenario> {};

TEST_P(FileLoop, AsTheRowSays) {
  const Scenario& s = GetParam();
  ScratchDir scratch;
  const Folder d(scratch.path());
  std::string back = d.root();
#ifndef _WIN32
  std::replace(back.begin(), back.end(), '/', '\\');
#endif
  s.setup(d);
  std::vector<std::string> args{"/p", password};
  for (const auto& a : s.args) args.push_back(expand(a, back, ""));
  const auto r = run_corvos2(args, scratch.path());
  const std::string tmp = first_temp_suffix(r.pid);
  EXPECT_EQ(r.out, expand(s.out, back, tmp)) << s.name;
  EXPECT_EQ(r.err, "") << s.name;
  EXPECT_EQ(r.exit_code, s.exit_code) << s.name;
  EXPECT_EQ(d.listing(), expand(s.files, back, tmp)) << s.name;
  s.check(d);
  d.open_up();
}

INSTANTIATE_TEST_SUITE_P(Both, FileLoop, ::testing::ValuesIn(shared_rows), RowName());
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Windows, FileLoop, ::testing::ValuesIn(system_rows), RowName());
#else
INSTANTIATE_TEST_SUITE_P(Linux, FileLoop, ::testing::ValuesIn(system_rows), RowName());
#endif

}  // namespace
