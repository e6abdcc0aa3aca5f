// A fresh temporary directory per test, removed with everything in it when the
// test ends (read-only entries included).
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Path of `name` inside the directory.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `dir` the current directory until it goes out of scope.
class CurrentDir {
 public:
  explicit CurrentDir(const std::filesystem::path& dir);
  ~CurrentDir();
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// Whole-file helpers for fixtures.
void write_file(const std::filesystem::path& p, const std::string& content);
std::string read_file(const std::filesystem::path& p);
// The content of `p`, or "(missing)" where no name `p` exists: a test goes on
// to its other checks rather than stopping at the first missing file.
std::string content_of(const std::filesystem::path& p);
// Permission bits of `p` itself (a link is not followed).
unsigned perms_of(const std::filesystem::path& p);

}  // namespace testing_support
