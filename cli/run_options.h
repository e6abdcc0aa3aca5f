// What an accepted command line asks for, as one value: the job every file
// gets, the password and the masks (RunOptions, nothing else survives the
// parser); and the run it becomes once the password is known (Run).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/format/key.h"
#include "cipher/format/password.h"
#include "files/output/job_options.h"

namespace cli {

// Where the password comes from: the word after /p, the terminal (/p -) or a
// descriptor (/p -N).
struct PasswordSource {
  enum class Kind { word, terminal, descriptor };
  Kind kind = Kind::word;
  int descriptor = -1;  // for Kind::descriptor
};

// With /c, the mask that stands for standard input.
inline constexpr std::string_view standard_input_mask = "-";

struct RunOptions {
  files::JobOptions job;
  // The password as typed after /p; empty when it comes from the terminal or a
  // descriptor until it is read.
  cipher::Password password;
  // Derived once, where the password becomes known: by the parser for a
  // word; for one read later, by obtain_password, which makes the Run.
  std::optional<cipher::Key> key;
  PasswordSource password_source;
  std::vector<std::string> masks;  // in command-line order, as typed; never empty
  bool subfolders = false;         // /s: each mask also in every folder below its own
};

// A command line whose password is known: what the run converts with.
struct Run {
  files::JobOptions job;
  cipher::Key key;
  std::vector<std::string> masks;  // as in RunOptions
  bool subfolders = false;
};

}  // namespace cli
