#include "files/file_set.h"

#include <new>
#include <string_view>

#include "platform/path.h"
#include "platform/search.h"

namespace files {

int glob(const char* mask, int attrib, std::vector<std::string>& list) {
  try {
    const std::string_view m(mask);
    // The same split as the search's, so that each entry names the very file
    // the search found.
    const std::string_view prefix = m.substr(0, platform::dir_part_length(m));
    platform::find_record rec;
    if (platform::findfirst(mask, &rec, attrib) != 0) return 0;
    do {
      std::string entry;
      entry.reserve(prefix.size() + rec.name.size());
      entry.append(prefix).append(rec.name);
      list.push_back(std::move(entry));
    } while (platform::findnext(&rec) == 0);
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace files
