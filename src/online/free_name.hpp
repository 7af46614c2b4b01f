#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace online {

// Claims the first name in `folder` that no file has: "<stem>.<extension>",
// else "<stem> (2).<extension>", "<stem> (3).<extension>", ..., each shortened
// to fit the file system. The name is claimed by creating an empty file
// there that only this call can have created, so two jobs (of one program or
// of two) never get the same name and no existing file is ever replaced.
// Returns the claimed file's path. Throws std::runtime_error when the folder
// does not take new files.
std::filesystem::path claim_free_name(const std::filesystem::path& folder, std::string_view stem,
                                      std::string_view extension);

// Moves the finished `file` onto the name claimed by claim_free_name(). On
// failure the claimed empty file is removed and std::runtime_error thrown.
void move_onto_claimed_name(const std::filesystem::path& file, const std::filesystem::path& claimed);

}  // namespace online
