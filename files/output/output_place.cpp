#include "files/output/output_place.h"

#include "platform/errors.h"
#include "platform/path.h"

namespace files {

namespace {

const std::string folder_name(output_folder_name);

std::string_view dir_part(std::string_view input_path) {
  return input_path.substr(0, platform::dir_part_length(input_path));
}

// "Cod" opened in `holder`, created when missing, and whether this call made
// it; or why it could not be opened.
struct OpenedFolder {
  platform::Directory folder;
  OutputFolder::Made made;
};
platform::Result<OpenedFolder> open_or_create(const platform::Directory& holder) {
  platform::Result<platform::Directory> folder =
      platform::open_child_directory(holder, folder_name);
  if (folder) return OpenedFolder{std::move(*folder), OutputFolder::Made::earlier};
  if (!platform::not_found(folder.error())) return folder.error();
  const platform::Result<platform::MadeDirectory> made =
      platform::make_directory(holder, folder_name);
  if (!made) return made.error();
  folder = platform::open_child_directory(holder, folder_name);
  if (!folder) return folder.error();
  return OpenedFolder{std::move(*folder), *made == platform::MadeDirectory::created
                                              ? OutputFolder::Made::by_this_run
                                              : OutputFolder::Made::earlier};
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

ChosenFolder choose_output_folder(OutputFolder& output, const platform::Directory& handle) {
  if (!output) {
    platform::Result<OpenedFolder> opened = open_or_create(handle);
    // A refusal to create it is reported where the output cannot be created,
    // as users have always seen it.
    if (!opened && platform::not_permitted(opened.error())) return {FolderState::may_not_create};
    // A folder that someone else may empty or read, or a link into a folder
    // of the user's, must not receive the output. Its holder's owner could
    // replace it anyway, so a "Cod" of theirs is no worse than the folder.
    if (!opened || !platform::owned_by_trusted_user(opened->folder, handle))
      return {FolderState::failed};
    output.hold(std::move(opened->folder), opened->made);
  }
  // An OK, and an input that goes, rely on the name of the folder holding the
  // output being on the disk, not only the output itself: that name is made
  // durable with the outputs' names, in their batch's shared sync
  // (files/commit/commit_queue.h), before either.
  return {FolderState::ready, &output.handle()};
}

}  // namespace files
