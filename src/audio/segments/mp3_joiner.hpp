#pragma once

#include "audio/segments/segment_joiner.hpp"

namespace audio {

// MP3: each encoder's frames made self-contained as they come, then laid out
// anew as one stream, the bit reservoir shared across the seams
// (mp3_frames.hpp).
std::unique_ptr<segment_joiner> make_mp3_joiner(const AVCodecContext& encoder);

}  // namespace audio
