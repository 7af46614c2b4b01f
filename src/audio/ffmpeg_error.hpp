#pragma once

#include <string>
#include <string_view>

namespace audio {

// FFmpeg's own description of an error code, e.g. "Invalid data found when
// processing input".
std::string ffmpeg_error_text(int code);

// Throws std::runtime_error("<what>: <FFmpeg's description>") when `code` is
// negative; returns `code` otherwise.
int check(int code, std::string_view what);

}  // namespace audio
