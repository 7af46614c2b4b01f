#pragma once

#include "audio/audio_source.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

// Tags to write into the output in addition to (and in place of) the
// source's own global metadata, e.g. {"title", "..."}, {"artist", "..."}.
using tag_map = std::map<std::string, std::string>;

// A picture for the file's front cover: the bytes of an image file (JPEG,
// PNG, WebP, BMP, ...). Empty: none.
struct cover_picture {
    std::vector<std::uint8_t> bytes;
    std::string mime;  // as reported, e.g. "image/jpeg"; may be empty
};

// One chapter, times in milliseconds from the start of the audio.
struct chapter {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string title;  // UTF-8

    bool operator==(const chapter&) const = default;
};

// What the audio file should carry besides the audio. The tags go over the
// source's own; a cover or chapters given here replace the source's, and when
// none are given the source's own (an attached picture, its chapters) are
// kept. Each format gets what its container can hold; a picture that cannot
// be read is left out without failing the extraction.
struct media_details {
    tag_map tags;
    cover_picture cover;
    std::vector<chapter> chapters;
};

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
    // When the segments cannot be joined, the conversion starts again from
    // the beginning on one encoder. Off, it fails instead: for tests of the
    // joining, which must see such a failure.
    bool start_again_when_joining_fails = true;
    // For tests of what follows a failure on the segment path: once the
    // first segment is written, the joining fails as if it could not join
    // the next one, or as if the file could not be written. Never set by the
    // program.
    enum class failure { none, cannot_join, cannot_write };
    failure failure_for_tests = failure::none;
};

// Choices the program leaves at their defaults; for developer tools.
struct extract_options {
    // Copy the packets when the source already is in the target codec.
    // Off, the audio is always decoded and encoded (to time the encoders).
    bool copy_when_possible = true;
    segment_settings segments;
};

void extract_audio(const std::filesystem::path& input, const std::filesystem::path& output,
                   std::string_view audio_format, const media_details& details, const extract_options& options);

// Like the above, for a source that may still be being written (see
// audio_source). Such a source is read as it grows; the result is put in
// place only when its writer reported it whole and it is the file that was
// read, and any doubt about that throws std::runtime_error, after which the
// caller converts the finished file.
void extract_audio(const audio_source& input, const std::filesystem::path& output, std::string_view audio_format,
                   const media_details& details, const extract_options& options);

}  // namespace audio
