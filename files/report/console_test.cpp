/*
 * Checks how control bytes in names are shown: append_for_terminal is called directly with pairs
 * of input and expected text, while a console capturing into a string must pass the same kind of
 * bytes through unchanged.
 */
#include "files/report/console.h"

#include <gtest/gtest.h>

#include <string>

namespace files {
namespace {

struct Shown {
  std::string text;
  std::string on_terminal;
};

class TerminalText : public ::testing::TestWithParam<Shown> {};

TEST_P(TerminalText, ControlBytesShowAsQuestionMarksAndNothingElseChanges) {
  std::string out = "kept ";
  append_for_terminal(out, GetParam().text);
  EXPECT_EQ(out, "kept " + GetParam().on_terminal);
}

// The cases sit at the edges of the replaced ranges: 0x1f and 0x7f change, space and ~ do not, and
// bytes from 0x80 up stay, which keeps UTF-8 names whole. The first case gives its length because
// a plain literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalText,
    ::testing::Values(Shown{std::string("a\0b", 3), "a?b"}, Shown{"\x1b[2K", "?[2K"},
                      Shown{"zz\r", "zz?"}, Shown{"\n\t\b\x1f", "????"}, Shown{"del\x7f", "del?"},
                      Shown{" ~", " ~"}, Shown{"\x80\xff", "\x80\xff"},
                      Shown{"caf\xc3\xa9 \xe2\x82\xac.txt", "caf\xc3\xa9 \xe2\x82\xac.txt"},
                      Shown{"", ""}));

// Only a console on a terminal shows names that way: a report captured or
// redirected keeps every byte of the name.
TEST(ConsoleText, NamesKeepTheirBytesOffTheTerminal) {
  std::string captured;
  Console console(&captured);
  console.wrong_file_type("zz\r\x1b[1A");
  console.no_resources_to_list("a/\x1b*");
  EXPECT_EQ(captured,
            "Wrong file type 'zz\r\x1b[1A'\n"
            "Not enough resources to list files 'a/\x1b*'\n");
}

}  // namespace
}  // namespace files
