#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace audio {

// Tags to write into the output in addition to (and in place of) the
// source's own global metadata, e.g. {"title", "..."}, {"artist", "..."}.
using tag_map = std::map<std::string, std::string>;

// Writes the best audio track of `input` to `output` as an audio file of
// `audio_format` (one of audio_formats). The container follows the extension
// of `output`. The destination is replaced only once the new file is
// complete; on failure it is left as it was.
//
// Throws std::runtime_error whose what() is a user-readable description of
// what failed and why.
void extract_audio(const std::filesystem::path& input,
                   const std::filesystem::path& output,
                   std::string_view audio_format,
                   const tag_map& extra_tags = {});

// How long sources are split into segments encoded side by side, one
// encoder per core. The defaults are the program's; tests and benchmarks
// lower or turn them off.
struct segment_settings {
    // Sources shorter than this (by their container's duration) are encoded
    // by one encoder, as are those whose duration is unknown.
    double min_source_seconds = 120;
    // Length of one segment; rounded to whole encoder frames.
    double segment_seconds = 15;
    // Encoders running at once; 0 for one per core (at most 8), 1 for none
    // side by side.
    int encoders = 0;
};

// Choices the program leaves at their defaults; for developer tools.
struct extract_options {
    // Copy the packets when the source already is in the target codec.
    // Off, the audio is always decoded and encoded (to time the encoders).
    bool copy_when_possible = true;
    segment_settings segments;
};

void extract_audio(const std::filesystem::path& input, const std::filesystem::path& output,
                   std::string_view audio_format, const tag_map& extra_tags, const extract_options& options);

}  // namespace audio
