// The command line as a user meets it: the real binary, its whole standard
// output and exit code, and an empty standard error, for every rejection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvos2/version.h"
#include "platform/terminal.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace {

using testing_support::run_corvos2;
using testing_support::ScratchDir;

// The banner's second line and the help's last one name the system.
const std::string system(platform::system_name());

// Expected whenever the command line holds no words or a switch stops short: `/p` as the last
// word, or `/:`. It is built from `system`, which is set at start-up, so it has to stay below that
// definition; strings of one source file are initialized from top to bottom.
const std::string banner =
    "Corvane for OS/2 v 1.1\n"
    "Encodes and decodes files with a password; " +
    system +
    " edition\n"
    "\n"
    "Use '/?' or '/h' for HELP\n";

// Compared byte for byte, so blank lines, spacing and spelling are all part of the expectation,
// and a change to the program's help text has to be made here too. CORVOS2_VERSION is joined to
// its neighbours as a string literal, while `system` is added at start-up and so has to be defined
// above.
const std::string help =
    "\n"
    "   /e [ <files>][ <directories>] - Encode file(s)\n"
    "   /d [ <files>][ <directories>] - Decode file(s)\n"
    "   /p <Password> - Password\n"
    "      (Password must contain not less then 4 symbols\n"
    "   /m - remove file(s) after converting\n"
    "   /o - replace input file(s) after converting\n"
    "   /? (/h) - HELP\n"
    "\n"
    "   EXAMPLE: corvos2 /p sunfish /e \"C:\\OS2\\*.exe\" /m\n"
    "\n"
    "   Thank you for using corvos2.\n"
    "   This program is provided as is, without warranty of any kind,\n"
    "   express or implied. You use it entirely at your own risk:\n"
    "   the authors are not liable for lost data or any other damage.\n"
    "   Keep copies of files that matter before you convert them,\n"
    "   and keep your password: nothing can recover a lost one.\n"
    "\n"
    "   corvos2 " CORVOS2_VERSION " for " +
    system +
    "; /s folders below too (a folder: all in it), /c to standard output, /p - asks, /p -N reads "
    "descriptor N\n";

// The four refusals stand in the order the rows show them being checked. `/c /m` has no mask
// either, yet expects this one; a short password without a mask expects `no_files`; `--version f`
// lacks both password and operation and expects `bad_password`.
const std::string bad_keys = "Invalid usage of keys\n";
const std::string no_files = "No files defined\n";
// Covers a missing password, one under four characters, and two of exactly four bytes: 80 80 80 80
// and 01 7f 81 ff (hex) each add up to 512, whose low byte is zero. In `/p /e f` the word `/e` is
// taken as the password, and is too short.
const std::string bad_password = "Incorect password\n";
// Needs a mask and an acceptable password first. That is how the row with an empty word proves the
// word counts as a mask: otherwise `no_files` would come out.
const std::string bad_operation = "Incorect operation\n";

// One command line and everything the process must show for it. Standard error has no field
// because each row expects it empty.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  // 1 for a refused line or an empty password descriptor; 0 for help, the version and an accepted
  // line, even one whose masks match nothing.
  int exit_code;
};

// Words are judged from left to right: `/? /xy` gives help, but `/xy /?` is refused at its first
// word. Pairs that exclude each other are judged after the scan, so `/c /m /?` still gives help. A
// slash word longer than two characters is refused, while the unknown `/x` is a mask. Of several
// passwords the last one counts, whether that helps (`ab`, then `abcd`) or hurts (`abcd`, then
// `xyz`).
const Case cases[] = {
    {"no words", {}, banner, 1},
    {"help ?", {"/?"}, help, 0},
    {"help h", {"/h"}, help, 0},
    {"help H", {"/H"}, help, 0},
    {"help after a switch", {"/e", "/?"}, help, 0},
    {"help stops the scan", {"/?", "/xy"}, help, 0},
    {"long switch before help", {"/xy", "/?"}, bad_keys, 1},
    {"lone slash", {"/"}, bad_keys, 1},
    {"switch with tail", {"/pe", "abcd", "f"}, bad_keys, 1},
    {"path with leading slash", {"/p", "abcd", "/e", "/home/me/f"}, bad_keys, 1},
    {"password switch last", {"/e", "f", "/p"}, banner, 1},
    {"upper password switch last", {"/p", "abcd", "/e", "f", "/P"}, banner, 1},
    {"colon switch", {"/p", "abcd", "/e", "/:", "f"}, banner, 1},
    {"no mask", {"/p", "abcd", "/e"}, no_files, 1},
    {"no mask and short password", {"/p", "ab", "/e"}, no_files, 1},
    {"no password", {"/e", "f"}, bad_password, 1},
    {"three-character password", {"/p", "abc", "/e", "f"}, bad_password, 1},
    {"password taken from a switch word", {"/p", "/e", "f"}, bad_password, 1},
    {"later short password wins", {"/p", "abcd", "/p", "xyz", "/e", "f"}, bad_password, 1},
    {"password without block length", {"/p", "\x80\x80\x80\x80", "/e", "f"}, bad_password, 1},
    {"password with zero byte sum", {"/p", "\x01\x7f\x81\xff", "/e", "f"}, bad_password, 1},
    {"neither encode nor decode", {"/p", "abcd", "f"}, bad_operation, 1},
    {"both encode and decode", {"/P", "abcd", "/E", "/d", "f"}, bad_operation, 1},
    {"minus is not a switch", {"-e", "/p", "abcd", "f"}, bad_operation, 1},
    {"empty word is a mask", {"/p", "abcd", ""}, bad_operation, 1},
    // Accepted command lines: in an empty directory every mask matches nothing.
    {"four-character password", {"/p", "abcd", "/e", "f"}, "No such files 'f'\n", 0},
    {"masks before, between and after switches",
     {"m1", "/p", "abcd", "m2", "/d", "m3"},
     "No such files 'm1'\nNo such files 'm2'\nNo such files 'm3'\n",
     0},
    {"unknown two-character switch is a mask",
     {"/p", "abcd", "/e", "/x"},
     "No such files '/x'\n",
     0},
    {"minus word is a mask", {"/p", "abcd", "/e", "-e"}, "No such files '-e'\n", 0},
    {"upper-case switches", {"/P", "abcd", "/D", "/M", "/O", "f"}, "No such files 'f'\n", 0},
    {"repeated and combined switches",
     {"/p", "abcd", "/e", "/e", "/m", "/o", "/m", "f"},
     "No such files 'f'\n",
     0},
    {"later password wins", {"/p", "ab", "/p", "abcd", "/e", "f"}, "No such files 'f'\n", 0},
    {"quoted password with blanks", {"/p", "a b c", "/e", "f"}, "No such files 'f'\n", 0},
    {"empty mask", {"/p", "abcd", "/e", ""}, "No such files ''\n", 0},
    {"mask with wildcards and a percent sign",
     {"/p", "abcd", "/e", "*%s?"},
     "No such files '*%s?'\n",
     0},
    // What a first-time user tries; only alone.
    {"--help alone", {"--help"}, help, 0},
    {"-h alone", {"-h"}, help, 0},
    {"--version alone", {"--version"}, "corvos2 " CORVOS2_VERSION "\n", 0},
    {"--help with other words is a mask",
     {"--help", "/p", "abcd", "/e"},
     "No such files '--help'\n",
     0},
    {"--version with other words is a mask", {"--version", "f"}, bad_password, 1},
    // A password from the terminal or a descriptor is read only once the rest
    // of the line is accepted; standard input is empty here.
    {"terminal password without an operation", {"/p", "-", "a.bin"}, bad_operation, 1},
    {"descriptor password with both operations", {"/p", "-3", "/e", "/d", "f"}, bad_operation, 1},
    {"terminal password without a mask", {"/p", "-", "/e"}, no_files, 1},
    {"later word replaces a terminal password",
     {"/p", "-", "/p", "xyz", "/e", "f"},
     bad_password,
     1},
    {"empty standard input", {"/p", "-0", "/e", "f"}, "Password descriptor 0 is empty\n", 1},
    {"three digits are a password", {"/p", "-100", "/e", "f"}, "No such files 'f'\n", 0},
    {"minus and a letter are a password", {"/p", "-1x", "/e", "f"}, bad_password, 1},
    // /c writes to standard output only, and reads standard input for "-":
    // no input may go, and the password may not come from standard input too.
    {"/c with /m", {"/p", "abcd", "/e", "/c", "/m", "f"}, bad_keys, 1},
    {"/c with /o", {"/O", "/C", "/p", "abcd", "/d", "f"}, bad_keys, 1},
    {"/c with /m before every other check", {"/c", "/m"}, bad_keys, 1},
    {"/c, password and a mask on standard input. /c with the password and a mask on standard input",
     {"/p", "-0", "/e", "/c", "f", "-"},
     bad_keys,
     1},
    {"/c, password on descriptor 00 and a mask. /c with the password on descriptor 00 and a mask -",
     {"/p", "-00", "/e", "/c", "-"},
     bad_keys,
     1},
    {"/c with the mask - twice", {"/p", "abcd", "/e", "/c", "-", "f", "-"}, bad_keys, 1},
    {"/c, the mask - twice, password unchecked. /c with the mask - twice before the password is "
     "checked",
     {"/p", "ab", "/c", "-", "-"},
     bad_keys,
     1},
    {"/c, password on standard input, no mask. /c with the password on standard input and no mask "
     "-",
     {"/p", "-0", "/e", "/c", "f"},
     "Password descriptor 0 is empty\n",
     1},
    {"help before /c /m is checked", {"/c", "/m", "/?"}, help, 0},
    {"minus is a file name without /c",
     {"/p", "-0", "/e", "-"},
     "Password descriptor 0 is empty\n",
     1},
    {"minus alone is a mask without /c", {"/p", "abcd", "/e", "-"}, "No such files '-'\n", 0},
};

// GoogleTest finds this through the namespace of `Case`, so it must stay beside the type; without
// it a failure would show the row's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, OutputAndExitCode) {
  const Case& c = GetParam();
  // A new, empty folder for each row: the "No such files" rows rely on finding nothing there, and
  // rows with `/m` or `/o` have no real file to touch.
  ScratchDir dir;
  const auto r = run_corvos2(c.args, dir.path());
  // EXPECT rather than ASSERT, so that one failing row reports its output, standard error and exit
  // code together.
  EXPECT_EQ(r.out, c.out) << c.name;
  EXPECT_EQ(r.err, "") << c.name;
  EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
}

// The row names hold blanks and slashes, which GoogleTest does not accept in test names, hence the
// name generator as last argument; the resulting names must also differ from row to row.
INSTANTIATE_TEST_SUITE_P(Rows, CommandLine, ::testing::ValuesIn(cases), testing_support::RowName());

}  // namespace
