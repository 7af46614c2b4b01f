#pragma once

#include <stdexcept>
#include <system_error>

namespace files {

// A write that failed because the disk, or the user's quota on it, is full.
// what() says which file could not be written, as for any other failed
// write; each job tells the user instead which of the user's own folders or
// files is on the full disk, since the file named here may be one of the
// program's hidden working files.
class disk_full : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether `error` says that the disk or the quota is full.
bool is_disk_full(std::error_code error);

// The number that Python (yt-dlp) prints as "[Errno N]" for a full disk,
// and for a full quota (0 where the system has no such error).
int full_disk_errno();
int full_quota_errno();

}  // namespace files
