// A listed directory's "Cod" as this run holds it: the open folder, once
// opened and trusted (files/output/output_place.h), and what the run knows of it
// that decides when its name must reach the disk and which earlier outputs
// in it may be replaced.
#pragma once

#include <string_view>

#include "platform/directory.h"

namespace files {

// The folder beside its inputs where a run's outputs go, as earlier runs'
// went: its one spelling.
inline constexpr std::string_view output_folder_name = "Cod";

class OutputFolder {
 public:
  // Whether "Cod" was created by the call that opened it.
  enum class Made { earlier, by_this_run };

  // Open and trusted: outputs may be born in it.
  explicit operator bool() const { return static_cast<bool>(handle_); }
  const platform::Directory& handle() const { return handle_; }

  // `folder`, opened and trusted, is the directory's "Cod" from now on.
  void hold(platform::Directory folder, Made made) {
    handle_ = std::move(folder);
    if (made == Made::by_this_run) unsynced_ = true;
    made_by_run_ = made == Made::by_this_run;
  }

  // This run created "Cod" and has not yet synced its name to the disk; it
  // stays so while the folder is put aside, until name_synced().
  bool unsynced() const { return unsynced_; }
  void name_synced() { unsynced_ = false; }

  // The folder held is one this run created: an earlier output in it can
  // only be one this run made. Forgotten when it is put aside, since the
  // folder found again may be another.
  bool made_by_run() const { return made_by_run_; }

  // Closes the folder until its directory is worked on again, when it is
  // opened and checked afresh.
  void put_aside() {
    handle_ = {};
    made_by_run_ = false;
  }

 private:
  platform::Directory handle_;
  bool unsynced_ = false;
  bool made_by_run_ = false;
};

}  // namespace files
