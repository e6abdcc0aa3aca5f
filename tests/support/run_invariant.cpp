#include "tests/support/run_invariant.h"

#include <cstdio>
#include <set>

#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file() && !it->is_symlink())
      s[it->path().lexically_relative(dir).string()] = read_file(it->path());
  return s;
}

namespace {

std::string cod_path(const std::string& input) {
  const std::size_t slash = input.find_last_of('/');
  const std::size_t split = slash == std::string::npos ? 0 : slash + 1;
  return input.substr(0, split) + "Cod/" + input.substr(split);
}

// The temporary names of /o: the input's name, "_" and six characters.
bool is_temp_of(const std::string& name, const std::string& input) {
  return name.size() == input.size() + 7 && name.compare(0, input.size(), input) == 0 &&
         name[input.size()] == '_';
}

// Outputs are born under a temporary name in the folder where they go; one
// that an interrupt could not remove may stay there, as a file of its own.
bool is_output_of(const std::string& name, const std::string& input) {
  return name == cod_path(input) || is_temp_of(name, input) || is_temp_of(name, cod_path(input)) ||
         name == input;
}

}  // namespace

std::string check_invariant(const fs::path& dir, const Snapshot& before,
                            const std::vector<std::string>& inputs, const char* password,
                            bool replace) {
  const Snapshot after = snapshot(dir);
  std::string broken;
  std::set<std::string> input_set(inputs.begin(), inputs.end());
  for (const std::string& in : inputs) {
    const auto was = before.find(in);
    if (was == before.end()) return "no such input before the run: " + in;
    const auto now = after.find(in);
    if (now != after.end() && now->second == was->second) continue;
    // The input changed or went: only allowed once a complete output exists.
    const std::string complete = enc(was->second, password);
    bool found = false;
    for (const auto& [name, content] : after)
      if (content == complete &&
          (replace ? name == in || is_temp_of(name, in) : name == cod_path(in)))
        found = true;
    if (!found) broken += "input " + in + " changed or removed without a complete output; ";
    // Whatever exists elsewhere, the name itself never leads to a mix: a
    // half-wiped input, or a copy that is not the whole output.
    if (now != after.end() && !(replace && now->second == complete))
      broken += "input " + in + " holds neither the input nor its whole output; ";
  }
  for (const auto& [name, content] : before) {
    if (input_set.count(name)) continue;
    bool own = false;
    for (const std::string& in : inputs) own = own || is_output_of(name, in);
    const auto now = after.find(name);
    if (!own && (now == after.end() || now->second != content))
      broken += "unrelated file " + name + " changed; ";
  }
  for (const auto& [name, content] : after) {
    if (before.count(name)) continue;
    bool own = false;
    for (const std::string& in : inputs) own = own || is_output_of(name, in);
    if (!own) broken += "unexpected new file " + name + "; ";
  }
  return broken;
}

}  // namespace testing_support
