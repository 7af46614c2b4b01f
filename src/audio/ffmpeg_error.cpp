/*
 * Turns FFmpeg's negative result codes into text, exceptions and a disk-full answer.
 */
#include "audio/ffmpeg_error.hpp"

#include "files/disk_full.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <array>
#include <cerrno>
#include <stdexcept>

namespace audio {

std::string ffmpeg_error_text(int code)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    // A code FFmpeg has no text for is given by its number.
    if (av_strerror(code, text.data(), text.size()) < 0) {
        return "error " + std::to_string(code);
    }
    return text.data();
}

int check(int code, std::string_view what)
{
    // Zero and positive results pass through, so a call that returns a count can be wrapped
    // directly.
    if (code < 0) {
        throw std::runtime_error(std::string(what) + ": " + ffmpeg_error_text(code));
    }
    return code;
}

bool is_disk_full_ffmpeg_error(int code)
{
    return code == AVERROR(ENOSPC) ||
           (files::full_quota_errno() != 0 && code == AVERROR(files::full_quota_errno()));
}

}  // namespace audio
