// Fuzzes the path splitting shared by the file set and the output naming, and
// the output naming itself: the directory part ends in "\" or "/" (or is empty)
// and the rest holds neither; the platform spelling only turns "\" into "/";
// the "Cod" output is the directory part, "Cod/" and the name; a temporary
// name is the name (cut only as far as the file system's limit needs), "_" and
// the six characters of the temporary-name rule. Input: a path (up to 300
// bytes, no NUL). Runs in a temporary directory of its own, where it creates
// the temporary files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/output/output_place.h"
#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/path.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

namespace {

char work_dir[] = "/tmp/corvos2-fuzz-names-XXXXXX";

void remove_work_dir() {
  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
}

}  // namespace

platform::Directory work;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(work_dir) || chdir(work_dir) != 0) std::abort();
  work = platform::open_directory(work_dir).value_or({});
  if (!work) std::abort();
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 300) return 0;
  const std::string in(reinterpret_cast<const char*>(data), size);
  if (in.find('\0') != std::string::npos) return 0;

  const std::size_t split = platform::dir_part_length(in);
  check(split <= in.size(), "split inside the path");
  check(split == 0 || is_sep(in[split - 1]), "directory part ends in a separator");
  for (std::size_t i = split; i < in.size(); ++i) check(!is_sep(in[i]), "name has no separator");

  const std::string os = platform::os_path(in);
  check(os.size() == in.size(), "platform spelling keeps the length");
  for (std::size_t i = 0; i < in.size(); ++i)
    check(os[i] == (in[i] == '\\' ? '/' : in[i]), "only backslashes change");

  const std::string name = in.substr(split);
  check(files::output_path_in_folder(in) == in.substr(0, split) + "Cod/" + name,
        "output is directory part, Cod/, name");
  check(files::output_folder_path(in) == in.substr(0, split) + "Cod",
        "folder is directory part, Cod");

  // The temporary name of a file of that name, made in the work directory.
  if (name.empty() || name == "." || name == "..") return 0;
  const platform::TemporaryFile t =
      platform::create_temporary_file(work, name).value_or(platform::TemporaryFile());
  if (!t.fd) return 0;
  const std::size_t limit = platform::name_limit(work);
  check(t.name.size() <= limit, "temporary name fits the name limit");
  const std::size_t stem = t.name.size() - 7;
  check(t.name.size() >= 7 && t.name.compare(0, stem, name, 0, stem) == 0 && t.name[stem] == '_',
        "temporary name is the name (cut to fit), '_' and six characters");
  check(name.size() + 7 <= limit ? stem == name.size() : stem + 7 + 3 >= limit,
        "the name is cut only as far as needed");
  bool rule = false;
  for (char c : std::string("0abcdefghijklmnopqrstuvwxyz"))
    rule = rule || t.name.substr(stem + 1) ==
                       platform::temp_suffix(static_cast<unsigned long>(getpid()), c);
  check(rule, "six characters of the temporary-name rule");
  check(files::path_beside(in, t.name) == in.substr(0, split) + t.name,
        "temporary name in the input's directory");
  check(!platform::remove_entry(work, t.name), "the temporary file it made can be removed");
  return 0;
}
