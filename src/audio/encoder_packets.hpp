#pragma once

#include "audio/ffmpeg_handles.hpp"

#include <functional>

namespace audio {

// Takes one packet the encoder made. It may move the packet's contents away
// (to the muxer, or to a list of its own); whatever it leaves is released.
using packet_taker = std::function<void(AVPacket&)>;

// Sends `frame` (null: the end of the audio) to `encoder` and hands `take`
// every packet the encoder has ready, received into `packet`. One frame may
// yield several packets or none; at the end the encoder is drained.
void encode_frame(AVCodecContext& encoder, const AVFrame* frame, AVPacket& packet, const packet_taker& take);

}  // namespace audio
