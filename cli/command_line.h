// The command-line analysis: switches begin with "/" and are exactly two
// characters long, every other word is a file mask. It either accepts the
// command line, leaving the option state of cli/options.h and the password
// set, or prints one text and ends the process.
#pragma once

#include <string_view>

namespace cli {

// Index of the last word getopt consumed (the scan begins at index 1) and the
// word following a switch that takes an argument (null otherwise).
extern int optind;
extern const char* optarg;

// One scanning step over argv with the switch character "/". Returns -1 when no
// words are left, -2 when a switch taking an argument is the last word, 0 when
// argv[optind] is a mask (no leading "/", or a switch letter not in optstring),
// else the switch letter as typed. A word starting with "/" whose length is not
// 2 ends the process through stopwork().
signed char getopt(int argc, char** argv, const char* optstring);

// Analyses and validates the whole command line. Returns only when it is
// accepted; every rejection prints its text and exits with code 1 (the help
// switch exits with 0). On return the password words of argv are overwritten,
// so that process listings no longer show them.
void del3_anal_param(int argc, char** argv);

// Each prints one fixed text to standard output and exits: "Invalid usage of
// keys" (code 1), the banner (code 1), the help text (code 0).
[[noreturn]] void stopwork();
[[noreturn]] void out_badargs();
[[noreturn]] void out_help();

// The password of the accepted command line (empty before).
std::string_view accepted_password();

// Clears the option state and the program's copy of the password, so that the
// analysis can run again (tests) and no copy outlives the run.
void reset_options();

}  // namespace cli
