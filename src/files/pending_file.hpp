#pragma once

#include "files/owner_lock.hpp"

#include <filesystem>

namespace files {

// A file written under a short temporary name in its destination's folder
// (the same length whatever the destination is called) and moved
// into place only by commit_file(). Until then the destination, if it
// exists, stays as it was; the temporary file is removed when the object
// goes without having been committed. The temporary file is made empty on
// construction and claimed for its whole life (see owner_lock), so that a
// later job removes it only when this program died before it could.
struct pending_file {
    // Throws std::runtime_error (disk_full for a full disk) when the
    // destination's folder takes no new file.
    explicit pending_file(std::filesystem::path destination_path);
    ~pending_file();
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;

    std::filesystem::path destination;
    std::filesystem::path temporary;
    bool committed = false;
    owner_lock claim;
};

// Replaces the destination with the finished temporary file. Throws
// std::runtime_error (disk_full for a full disk) with the system's reason
// when it cannot.
void commit_file(pending_file& file);

}  // namespace files
