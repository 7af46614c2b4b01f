#pragma once

#include "audio/audio_input.hpp"
#include "audio/extract_audio.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace audio {

// What a conversion takes from its source besides the audio packets, as far
// as a source read front to back while it grows may see it otherwise than
// the finished file opened as usual: tags or a cover placed after the media,
// a length known only from the file's end, a frame count the file's size
// contradicts.
struct source_extras {
    std::vector<std::pair<std::string, std::string>> tags;  // the container's, in order
    std::vector<chapter> chapters;  // the given ones, else the source's own
    std::vector<std::uint8_t> cover;  // the given one, else the source's own
    std::int64_t duration_ms = 0;  // the container's; 0 when unknown
    std::int64_t track_duration = 0;  // an MP3 track's, in its time base; 0 when unknown or not MP3
};

source_extras extras_of(const audio_input& source, const media_details& given);

// Throws std::runtime_error when a source read while it grows cannot give
// the output what the finished file would, as its start already shows:
// chapters whose last end depends on a length that only the file's end tells
// (an Ogg stream's, a fragmented MP4's without an index of its fragments),
// or chapters of its own that FFmpeg reads only from the finished file (an
// MP4's chapter track).
void refuse_what_only_the_end_tells(const audio_input& source, const media_details& given,
                                    const source_extras& seen);

// Throws std::runtime_error unless the finished file at `whole`, opened as
// usual, gives the output the same extras as `seen` when it grew.
void check_read_as_finished(const source_extras& seen, const std::filesystem::path& whole, const media_details& given);

}  // namespace audio
