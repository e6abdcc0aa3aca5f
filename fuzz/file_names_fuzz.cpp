// Fuzzes the path splitting shared by the file set and the output naming, and
// the output naming itself: the directory part ends in "\" or "/" (or is empty)
// and the rest holds neither; the platform spelling only turns "\" into "/";
// the "Cod" output is the directory part, "Cod/" and the name; the /o output is
// the input, "_" and the six characters of the temporary-name rule. Input: a
// path (up to 300 bytes, no NUL). Runs in a temporary directory of its own,
// since the "Cod" form creates directories.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/console.h"
#include "files/job_options.h"
#include "files/output_name.h"
#include "platform/file_ops.h"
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(work_dir) || chdir(work_dir) != 0) std::abort();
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

  std::string out, printed;
  files::Console console(&printed);  // the naming's messages
  if (files::make_out_file_name(in, out, {.replace_inputs = true}, console) == 0) {
    check(
        out.size() == in.size() + 7 && out.compare(0, in.size(), in) == 0 && out[in.size()] == '_',
        "temporary name is the input, '_' and six characters");
    bool rule = false;
    for (char c : std::string("0abcdefghijklmnopqrstuvwxyz"))
      rule = rule || out.substr(in.size() + 1) ==
                         platform::temp_suffix(static_cast<unsigned long>(getpid()), c);
    check(rule, "six characters of the temporary-name rule");
    check(platform::dir_part_length(out) == split, "temporary name in the input's directory");
  }
  if (files::make_out_file_name(in, out, {}, console) == 0)
    check(out == in.substr(0, split) + "Cod/" + in.substr(split),
          "output is directory part, Cod/, name");
  return 0;
}
