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

// Whether FFmpeg's error `code` says that the disk or the quota is full.
bool is_disk_full_ffmpeg_error(int code);

}  // namespace audio
