#pragma once

#include "files/owner_lock.hpp"

#include <filesystem>
#include <system_error>

namespace files {

// A folder of the program's own, made fresh inside `parent` under a new
// hidden name (new_working_folder_name(), hidden on Windows too), so that
// nothing of the user's can ever share a name with what is written into it.
// It is claimed while the object lives (owner_lock), so that a later job
// removes it only when this program died before it could, and removed with
// everything in it when the object goes.
class working_folder {
public:
    // Empty, with `error` set, when no folder could be made (file_exists
    // when a hundred new names were all taken).
    working_folder(const std::filesystem::path& parent, std::error_code& error);
    ~working_folder();
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;

    explicit operator bool() const { return static_cast<bool>(claim_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    owner_lock claim_;
};

}  // namespace files
