#pragma once

#include <array>
#include <string>
#include <string_view>

namespace audio {

// The audio formats a user can pick, in the order the format menu lists them.
// Each identifier is also the output file's extension, without the dot.
inline constexpr std::array<std::string_view, 8> audio_formats{
    "mp3", "wav", "aac", "ogg", "flac", "m4a", "wma", "aiff"};

inline constexpr std::string_view default_audio_format = "mp3";

bool is_audio_format(std::string_view identifier);

// "flac" -> "FLAC": the form used in messages and dialog filters.
std::string upper_case(std::string_view identifier);

}  // namespace audio
