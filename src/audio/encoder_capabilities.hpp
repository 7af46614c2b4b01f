#pragma once

#include "audio/ffmpeg_handles.hpp"

#include <span>

namespace audio {

// What an encoder accepts, as FFmpeg lists it. An empty list means the
// encoder names no limit: it takes any value. The lists belong to FFmpeg and
// live as long as the process.
//
// These read the lists through whichever interface the FFmpeg in use has
// (the configuration query of newer versions, the codec's own fields of older
// ones), so no other code depends on the version.
std::span<const int> supported_sample_rates(const AVCodec& codec);
std::span<const AVChannelLayout> supported_channel_layouts(const AVCodec& codec);
std::span<const AVSampleFormat> supported_sample_formats(const AVCodec& codec);

}  // namespace audio
