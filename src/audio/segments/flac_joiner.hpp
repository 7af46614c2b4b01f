#pragma once

#include "audio/segments/segment_joiner.hpp"

namespace audio {

// FLAC: the frames are renumbered as one stream, and the stream info (total
// samples, frame sizes, MD5 of the audio) is made for the whole of it
// (flac_stream.hpp).
std::unique_ptr<segment_joiner> make_flac_joiner(const AVCodecContext& encoder);

}  // namespace audio
