#pragma once

#include "audio/segments/segment_joiner.hpp"

namespace audio {

// Codecs whose frames join as they are (WMA): each frame stands on its own
// once its encoder has seen the neighbouring samples, so the kept packets
// are written unchanged.
std::unique_ptr<segment_joiner> make_joiner_as_is(const AVCodecContext& encoder);

}  // namespace audio
