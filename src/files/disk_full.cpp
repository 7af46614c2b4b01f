/*
 * Sorts error codes into full disk or quota and everything else, by comparing portable conditions,
 * so that an errno value matches in both the generic and the system category.
 */
#include "files/disk_full.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cerrno>

namespace files {

int full_disk_errno()
{
    return ENOSPC;
}

int full_quota_errno()
{
#ifdef EDQUOT
    return EDQUOT;
#else
    return 0;
#endif
}

bool is_disk_full(std::error_code error)
{
    if (!error) {
        return false;
    }
#ifdef _WIN32
    // Windows tells a full quota as a full disk.
    if (error.category() == std::system_category() &&
        (error.value() == ERROR_DISK_FULL || error.value() == ERROR_HANDLE_DISK_FULL)) {
        return true;
    }
#endif
    const std::error_condition condition = error.default_error_condition();
    // Without EDQUOT the quota number is 0, which as a generic condition means success, so it is
    // kept out of the comparison.
    return condition == std::errc::no_space_on_device ||
           (full_quota_errno() != 0 && condition == std::error_condition(full_quota_errno(), std::generic_category()));
}

}  // namespace files
