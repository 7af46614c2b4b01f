#pragma once

#include <filesystem>

namespace online {

// A folder of the job's own, made fresh inside `parent` under a new hidden
// name, so that nothing of the user's can ever share a name with what is
// downloaded into it. It is removed with everything in it when the object
// goes, whether the job succeeded or not.
struct work_folder {
    explicit work_folder(const std::filesystem::path& parent);
    ~work_folder();
    work_folder(const work_folder&) = delete;
    work_folder& operator=(const work_folder&) = delete;

    std::filesystem::path path;
};

}  // namespace online
