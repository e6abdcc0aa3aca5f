#include "files/output_name.h"

#include "platform/errors.h"
#include "platform/path.h"

namespace files {

namespace {

const std::string folder_name = "Cod";

std::string_view dir_part(std::string_view input_path) {
  return input_path.substr(0, platform::dir_part_length(input_path));
}

// Opens "Cod" in `holder`, creating it when missing; `created` tells whether
// this call made it, `error` why it could not be opened.
platform::Directory open_or_create(const platform::Directory& holder, bool& created,
                                   std::error_code& error) {
  created = false;
  platform::Directory folder = platform::open_child_directory(holder, folder_name, error);
  if (folder || !platform::not_found(error)) return folder;
  const platform::Result<platform::MadeDirectory> made =
      platform::make_directory(holder, folder_name);
  if (!made) {
    error = made.error();
    return {};
  }
  created = *made == platform::MadeDirectory::created;
  return platform::open_child_directory(holder, folder_name, error);
}

}  // namespace

std::string output_folder_path(std::string_view input_path) {
  return std::string(dir_part(input_path)) + folder_name;
}

std::string output_path_in_folder(std::string_view input_path) {
  const std::size_t split = platform::dir_part_length(input_path);
  return output_folder_path(input_path) + "/" + std::string(input_path.substr(split));
}

std::string path_beside(std::string_view input_path, std::string_view name) {
  return std::string(dir_part(input_path)) + std::string(name);
}

ChosenFolder choose_output_folder(ListedDirectory& dir, const platform::Directory& handle,
                                  const JobOptions& options) {
  if (options.destination == Destination::in_place) return {FolderState::ready, &handle};
  if (!dir.output) {
    bool created = false;
    std::error_code error;
    platform::Directory folder = open_or_create(handle, created, error);
    // A refusal to create it is reported where the output cannot be created,
    // as users have always seen it.
    if (!folder && platform::not_permitted(error)) return {FolderState::may_not_create};
    // A folder that someone else may empty or read, or a link into a folder
    // of the user's, must not receive the output. Its holder's owner could
    // replace it anyway, so a "Cod" of theirs is no worse than the folder.
    if (!folder || !platform::owned_by_trusted_user(folder, handle)) return {FolderState::failed};
    dir.output = std::move(folder);
    if (created) dir.output_unsynced = true;
    dir.output_made_by_run = created;
  }
  // An input may go only once the name of the folder holding its output is on
  // the disk, not only the output itself. In a run that keeps its inputs that
  // name is made durable with the first outputs' names (files/batch.h),
  // before an OK relies on it.
  if (options.input_goes_away() && dir.output_unsynced) {
    if (platform::sync(handle)) return {FolderState::failed};
    dir.output_unsynced = false;
  }
  return {FolderState::ready, &dir.output};
}

}  // namespace files
