// A scenario's folder, reached as each system's fixtures must reach every name
// the program reaches: on Windows through the wide API with the \\?\ prefix
// (names beyond any code page, paths over 260 characters). A `name` is
// relative to the folder, in UTF-8, "/" or "\" separated.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class Folder {
 public:
  // Implicit, so that a Linux row may hand its path to a shared helper.
  Folder(const std::filesystem::path& root);  // NOLINT(google-explicit-constructor)

  // Absolute; on Windows with backslashes.
  const std::string& root() const { return root_; }
  void file(const std::string& name, const std::string& content) const;
  void dir(const std::string& name) const;
  // The whole file; on Windows "(missing)" where none can be read.
  std::string read(const std::string& name) const;
  // A second name `name` for the file `existing`.
  void hard_link(const std::string& existing, const std::string& name) const;
  void make_read_only(const std::string& name) const;
  // Every entry below, sorted and separated by blanks: directories end in
  // "/" (on Linux also links in "@", FIFOs in "|").
  std::string listing() const;
  // Read-only entries made writable again, so that the scratch folder goes
  // (Windows; on Linux a folder's own permissions decide, and nothing is done).
  void open_up() const;

#ifdef _WIN32
  std::wstring at(const std::string& name) const;
  void add_attributes(const std::string& name, unsigned long attributes) const;
  bool read_only(const std::string& name) const;
#else
  // Linux rows work on the path with the file system's own calls.
  operator const std::filesystem::path&() const { return path_; }
#endif

 private:
  std::filesystem::path path_;
  std::string root_;
};

}  // namespace testing_support
