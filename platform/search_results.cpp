// What a search hands back, the same on every system: the system lists or
// looks up the names (system_calls.h), this puts them in order.
#include <algorithm>

#include "platform/search.h"
#include "platform/system_calls.h"

namespace platform {

std::vector<MatchingFile> matching_files(const Directory& dir, const std::string& pattern) {
  if (pattern.empty()) return {};
  // Without wildcards exactly one name can match; asking for it spares reading
  // a large directory once per mask when a shell has already expanded the masks.
  if (!has_wildcards(pattern)) return look_up_matching(dir, pattern);
  std::vector<MatchingFile> found = list_matching(dir, pattern);
  // Byte order, so that a run takes its files in the same order every time.
  std::sort(found.begin(), found.end(),
            [](const MatchingFile& a, const MatchingFile& b) { return a.name < b.name; });
  return found;
}

std::vector<std::string> matching_names(const Directory& dir, const std::string& pattern) {
  std::vector<std::string> names;
  for (MatchingFile& f : matching_files(dir, pattern)) names.push_back(std::move(f.name));
  return names;
}

}  // namespace platform
