/*
 * Sorts error codes from two sources, the standard library's std::error_code and FFmpeg's negative
 * integers, into disk or quota full and everything else, both against the same pair of errno
 * values.
 */
#include "audio/disk_full.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace audio {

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
    return condition == std::errc::no_space_on_device ||
           (full_quota_errno() != 0 && condition == std::error_condition(full_quota_errno(), std::generic_category()));
}

bool is_disk_full_ffmpeg_error(int code)
{
    // Where EDQUOT is missing the quota code is 0, and without the test for it a successful 0
    // would count as a full disk.
    return code == AVERROR(ENOSPC) || (full_quota_errno() != 0 && code == AVERROR(full_quota_errno()));
}

}  // namespace audio
