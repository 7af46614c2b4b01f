#pragma once

#include "audio/audio_input.hpp"
#include "audio/audio_output.hpp"
#include "audio/extract_audio.hpp"
#include "audio/format_table.hpp"

#include <cstdint>

namespace audio {

// What the extraction writes besides the audio: the given details, with the
// source's own cover and chapters where none are given.
media_details details_for_output(const media_details& given, const audio_input& source);

// Gives the output what its container holds of `details` before its header
// is written: a cover stream and chapters for the muxer, or the comments
// (returned, with the given tags) that carry them in Vorbis comments.
// `duration_ms` (0: unknown) ends a last chapter whose end is not known.
tag_map add_details(audio_output& output, const container_settings& container, const media_details& details,
                    std::int64_t duration_ms);

// Hands the cover picture, if any, to the muxer; call right after the header,
// before the audio, which some muxers hold back until the picture has come.
void write_cover(audio_output& output);

}  // namespace audio
