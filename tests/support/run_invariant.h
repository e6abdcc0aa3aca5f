// The promise every run keeps, whatever goes wrong: each input either is
// byte-for-byte what it was, or a complete output that decodes back to it
// exists (in "Cod", or with /o under the input's own name or its temporary
// name); the input's name, where it still exists, leads to the whole input or
// (with /o) to the whole output, never to a half-wiped file or a partial
// copy; no other existing file changed; nothing appeared but outputs (in
// "Cod" also under a temporary name there, which only SIGKILL leaves behind).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Relative path -> content of every regular file below a directory.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& dir);

// Returns "" when the invariant holds in `dir` after a run over `inputs`
// (paths relative to `dir`, "/" separated) whose state before was `before`;
// otherwise what broke it. `replace`: the run had /o.
std::string check_invariant(const std::filesystem::path& dir, const Snapshot& before,
                            const std::vector<std::string>& inputs, const char* password,
                            bool replace);

}  // namespace testing_support
