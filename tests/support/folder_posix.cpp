/*
 * Implements the scenario folder for POSIX systems by joining each name to the root path and
 * handing the work to the shared file helpers or std::filesystem.
 */
#include <sys/stat.h>

#include "tests/support/file_loop_support.h"
#include "tests/support/folder.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

Folder::Folder(const fs::path& root) : path_(root), root_(root.string()) {}

void Folder::file(const std::string& name, const std::string& content) const {
  write_file(path_ / name, content);
}

// Makes one level only, so the parent must exist; a folder already there is no error.
void Folder::dir(const std::string& name) const { fs::create_directory(path_ / name); }

std::string Folder::read(const std::string& name) const { return read_file(path_ / name); }

void Folder::hard_link(const std::string& existing, const std::string& name) const {
  fs::create_hard_link(path_ / existing, path_ / name);
}

// Mode 0444 does not stop root from writing.
void Folder::make_read_only(const std::string& name) const { chmod_to(path_ / name, 0444); }

std::string Folder::listing() const { return testing_support::listing(path_); }

void Folder::open_up() const {}

}  // namespace testing_support
