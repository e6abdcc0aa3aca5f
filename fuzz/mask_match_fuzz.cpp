// Fuzzes the wildcard matcher against a plain recursive one: "*" is any run of
// bytes, "?" one byte, everything else itself. Input: pattern, NUL, name (each
// at most 64 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/search.h"

namespace {

// The definition, recursively; memo[i * (n.size() + 1) + j] caches p[i..] / n[j..].
bool reference(std::string_view p, std::string_view n, std::size_t i, std::size_t j,
               std::vector<signed char>& memo) {
  signed char& m = memo[i * (n.size() + 1) + j];
  if (m >= 0) return m;
  bool r;
  if (i == p.size())
    r = j == n.size();
  else if (p[i] == '*')
    r = reference(p, n, i + 1, j, memo) || (j < n.size() && reference(p, n, i, j + 1, memo));
  else
    r = j < n.size() && (p[i] == '?' || p[i] == n[j]) && reference(p, n, i + 1, j + 1, memo);
  m = r;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = in.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view pattern = in.substr(0, nul), name = in.substr(nul + 1);
  if (pattern.size() > 64 || name.size() > 64) return 0;
  std::vector<signed char> memo((pattern.size() + 1) * (name.size() + 1), -1);
  if (platform::match_mask(pattern, name) != reference(pattern, name, 0, 0, memo)) {
    std::fprintf(stderr, "match_mask disagrees with the reference\n");
    std::abort();
  }
  return 0;
}
