#include "tests/support/scratch_dir.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace testing_support {

ScratchDir::ScratchDir() {
  // Creating a directory either makes it or finds the name taken, so the
  // first name made is this test's alone, whatever other tests run beside it.
  // The process id spreads the names of processes that run side by side.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  const std::string stem = "corvos2-test-" + std::to_string(getpid()) + "-";
  for (unsigned n = 0;; ++n) {
    std::error_code ec;
    path_ = base / (stem + std::to_string(n));
    if (std::filesystem::create_directory(path_, ec)) break;
    if (ec) throw std::runtime_error("cannot create " + path_.string());
  }
  // Others may not look in, as in any temporary directory of one's own.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests leave read-only files and directories behind; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink())
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

CurrentDir::CurrentDir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

CurrentDir::~CurrentDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string content_of(const std::filesystem::path& p) {
  return std::filesystem::exists(std::filesystem::symlink_status(p)) ? read_file(p) : "(missing)";
}

unsigned perms_of(const std::filesystem::path& p) {
  return static_cast<unsigned>(std::filesystem::symlink_status(p).permissions()) & 07777;
}

}  // namespace testing_support
