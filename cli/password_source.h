// Passwords that never show on the command line. The word after /p is the
// password itself, except two forms that no working password has (both are
// shorter than 4 bytes): "-" asks for it on the terminal, "-N" (N one or two
// digits) reads it from descriptor N.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "cli/password_length.h"
#include "cli/run_options.h"
#include "cli/stop.h"
#include "platform/standard_streams.h"

namespace cli {

// What the word after /p asks for.
PasswordSource password_source_of(std::string_view word);

// The run the accepted command line `options` asks for, with its key: for a
// password from the terminal or a descriptor, read and its key derived,
// refusing a password that makes none (cipher/format/key.h); for a word, the
// key the parser derived. On the terminal it asks "Password: "
// and, when encoding or when decoding with /m or /o, "Repeat password: " too (after checking the
// first answer), on the terminal itself, never on standard output; both lines must be equal. A
// descriptor open on a terminal is asked on that terminal the same way. From any other descriptor
// it reads everything up to its end, less exactly one final "\n" or "\r\n"; a standard descriptor
// that was closed at start-up (`standard`) is not open, whatever holds its number since. Returns
// the run, or the stop that says why there is no password.
std::variant<Run, Stop> obtain_password(RunOptions options,
                                        const platform::StandardDescriptors& standard);

}  // namespace cli
