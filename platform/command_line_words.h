// The words of the command line as the program reads them: UTF-8 bytes, in
// the shape of main's argv (count() words, then a null pointer).
#pragma once

#include <string>
#include <vector>

namespace platform {

class CommandLineWords {
 public:
  // On Linux the words are main's own argv, unchanged, so that overwriting a
  // password word also clears it from process listings. On Windows they are
  // the command line the system holds in UTF-16, split at blanks and tabs
  // with double quotes grouping, as the C library splits it, each word turned
  // into UTF-8 (main's argv there holds the words in the console's code page,
  // which cannot spell every name).
  CommandLineWords(int argc, char** argv);
  CommandLineWords(const CommandLineWords&) = delete;
  CommandLineWords& operator=(const CommandLineWords&) = delete;

  int count() const { return count_; }
  char** words() const { return words_; }

 private:
  std::vector<std::string> owned_;  // the words, where they are not main's
  std::vector<char*> pointers_;
  int count_ = 0;
  char** words_ = nullptr;
};

}  // namespace platform
