#pragma once

#include <filesystem>
#include <string>

// Checked files put into the folder the updater keeps.
namespace updater {

// Puts the verified `file` in place of `destination` in one step. A running
// program on Windows cannot be replaced, but it can be renamed: the old copy
// goes into the working folder `working` first, and out with it once it has
// ended. False, with `why`, when it could not.
bool put_in_place(const std::filesystem::path& file, const std::filesystem::path& destination,
                  const std::filesystem::path& working, std::string& why);

// Lets everyone run `file`, and only its owner write it.
void make_executable(const std::filesystem::path& file);

}  // namespace updater
