#include "platform/command_line_words.h"

#include "platform/windows/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {

CommandLineWords::CommandLineWords(int argc, char** argv) : count_(argc), words_(argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return;  // main's words, then, as the C library made them
  for (int i = 0; i < n; ++i) owned_.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  for (std::string& w : owned_) pointers_.push_back(w.data());
  pointers_.push_back(nullptr);
  count_ = n;
  words_ = pointers_.data();
}

}  // namespace platform
