// A chain of folders one inside the other, deeper than any path the system
// follows: made and removed through directory descriptors (*at() calls),
// since neither a path nor a tool that walks paths reaches its bottom.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Makes `depth` folders named `name`, each inside the one before, the first
// in `where`; false when one cannot be made.
bool make_folder_chain(const std::filesystem::path& where, const std::string& name, int depth);

// Removes `name` in `where` with everything below it, however deep, holding
// one descriptor per level only on the way down; false when something stays.
bool remove_tree(const std::filesystem::path& where, const std::string& name);

}  // namespace testing_support
