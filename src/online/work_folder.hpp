#pragma once

#include "files/owner_lock.hpp"

#include <filesystem>

namespace online {

// A folder of the job's own, made fresh inside `parent` under a new hidden
// name, so that nothing of the user's can ever share a name with what is
// downloaded into it. It is removed with everything in it when the object
// goes, whether the job succeeded or not, and claimed until then (see
// files::owner_lock), so that a later job removes it only when this program
// died before it could.
struct work_folder {
    explicit work_folder(const std::filesystem::path& parent);
    ~work_folder();
    work_folder(const work_folder&) = delete;
    work_folder& operator=(const work_folder&) = delete;

    std::filesystem::path path;
    files::owner_lock claim;
};

}  // namespace online
