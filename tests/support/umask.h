// The process's file-creation mask for the length of a scope, the one before
// put back at its end: the runs a test starts meanwhile inherit it. A mask
// that takes bits the inputs have makes a run's outputs born without them, so
// that their bits must be set by a call of their own.
#pragma once

#include <sys/stat.h>

namespace testing_support {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

}  // namespace testing_support
