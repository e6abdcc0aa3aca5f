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

TEST_P(TerminalText, ControlsShowAsQuestionMarksAndNothingElseChanges) {
  std::string out = "kept ";
  append_for_terminal(out, GetParam().text);
  EXPECT_EQ(out, "kept " + GetParam().on_terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalText,
    ::testing::Values(
        Shown{std::string("a\0b", 3), "a?b"}, Shown{"\x1b[2K", "?[2K"}, Shown{"zz\r", "zz?"},
        Shown{"\n\t\b\x1f", "????"}, Shown{"del\x7f", "del?"}, Shown{" ~", " ~"},
        Shown{"\x80\xff", "?\xff"},
        Shown{"caf\xc3\xa9 \xe2\x82\xac.txt", "caf\xc3\xa9 \xe2\x82\xac.txt"}, Shown{"", ""},
        // C1 controls: raw bytes that begin no character, and
        // the characters U+0080-U+009F; not the same bytes
        // inside another character.
        Shown{"\x9b"
              "2K",
              "?2K"},
        Shown{"a\x85\x9f\xa0", "a??\xa0"},
        Shown{"\xc2\x9b"
              "2K",
              "?2K"},
        Shown{"\xc2\x80\xc2\x9f", "??"}, Shown{"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        Shown{"\xe2\x82\x9b", "\xe2\x82\x9b"}, Shown{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        // Not valid UTF-8: overlong, cut short, a surrogate,
        // past U+10FFFF; each byte stands for itself.
        Shown{"\xc1\x9b", "\xc1?"}, Shown{"\xe0\x80\x9b", "\xe0??"}, Shown{"\xe2\x82", "\xe2?"},
        Shown{"\xc3\x9b", "\xc3\x9b"}, Shown{"\xed\xa0\x80", "\xed\xa0?"},
        Shown{"\xf4\x90\x80\x9b", "\xf4???"}));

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
