// The words of a command line and what each is. A word that begins with "/"
// is a switch and must be exactly two characters long; every other word is a
// file mask. A two-character word whose letter names no switch ("/x") is a
// mask too, slash included, so that such a file can still be named.
#pragma once

#include <optional>

namespace cli {

enum class WordKind {
  mask,              // `word` is the mask
  switch_letter,     // `letter` as typed; `word` is its argument, or null
  missing_argument,  // a switch that takes an argument is the last word
  bad_switch,        // begins with "/" but is not two characters long
};

struct ScannedWord {
  WordKind kind = WordKind::mask;
  char letter = 0;
  char* word = nullptr;  // into argv, which the caller may overwrite
};

class SwitchScanner {
 public:
  // Scans argv[1] to argv[argc - 1]; argv[0], the program's path, is never read.
  SwitchScanner(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // The next word (with its argument, for /p and /P, which take the word after
  // them whatever it holds), or nothing once every word was scanned. After
  // missing_argument nothing is left.
  std::optional<ScannedWord> next();

 private:
  int argc_;
  char** argv_;
  int index_ = 1;
};

}  // namespace cli
