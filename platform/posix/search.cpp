#include "platform/search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/common/system_calls.h"
#include "platform/posix/directory_reader.h"

namespace platform {

namespace {

bool visible(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  if (name.find('\\') != std::string_view::npos) return false;
  // The shell's rule: a leading "." must be asked for.
  return name[0] != '.' || pattern[0] == '.';
}

// Whether a directory entry is listed: only what is no directory (judged
// without following a link) and can be asked for its status. In a folder that
// may be listed but not searched no file could be opened, and the run would
// stop at the first; search permission belongs to the folder, so one answer
// tells for all its entries, and the types the entries report do the rest.
class Qualifier {
 public:
  explicit Qualifier(int dirfd) : dirfd_(dirfd) {}

  // Sets `regular` to whether the entry is a regular file.
  bool listed(const dirent* e, bool& regular) {
    regular = e->d_type == DT_REG;
    if (e->d_type == DT_DIR) return false;
    if (searchable_ && e->d_type != DT_UNKNOWN) return true;
    struct ::stat st;
    if (fstatat(dirfd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Without kernel memory for one status, a name left out would look
      // absent: the listing as a whole fails.
      if (errno == EACCES || errno == ENOMEM) fault_ = errno;
      return false;
    }
    searchable_ = true;
    regular = S_ISREG(st.st_mode);
    return !S_ISDIR(st.st_mode);
  }
  // The error that fails the whole listing (no search permission, no memory),
  // or 0.
  int fault() const { return fault_; }

 private:
  int dirfd_;
  bool searchable_ = false;
  int fault_ = 0;
};

// The entries of `dir` that `wanted` takes by name and a listing qualifies,
// none when more than `limit` qualify; or why the listing failed part way (a
// listing cut short would look complete) or the folder cannot be searched.
template <typename Wanted>
Result<MatchingFiles> scan_handle(const Directory& dir, const Wanted& wanted,
                                  std::size_t limit = SIZE_MAX) {
  MatchingFiles found;
  Qualifier qualifier(dir.descriptor());
  bool over_limit = false;
  std::error_code error = read_entries(dir, [&](const dirent& e) {
    const std::string_view name(e.d_name);
    bool regular = false;
    if (wanted(name) && qualifier.listed(&e, regular)) {
      if (found.size() == limit) {
        over_limit = true;
        return false;
      }
      found.add(name, regular);
    }
    return qualifier.fault() == 0;
  });
  if (!error && qualifier.fault() != 0)
    error = std::error_code(qualifier.fault(), std::generic_category());
  if (error) return error;
  if (over_limit) return MatchingFiles();
  return found;
}

}  // namespace

Result<MatchingFiles> list_matching(const Directory& dir, const std::string& pattern) {
  return scan_handle(dir, [&](std::string_view name) {
    return visible(pattern, name) && match_mask(pattern, name);
  });
}

MatchingFiles list_every_entry(const Directory& dir, std::size_t limit) {
  // A pattern that begins with "." sees every name a mask can match. A listing
  // that fails leaves every name to be looked up: no error to pass on.
  return scan_handle(
             dir, [](std::string_view name) { return visible(".", name); }, limit)
      .value_or({});
}

}  // namespace platform
