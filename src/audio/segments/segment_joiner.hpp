#pragma once

#include "audio/audio_output.hpp"
#include "audio/ffmpeg_handles.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace audio {

// What one codec needs done so that the packets of several encoders, each
// given one segment of the audio, make one stream. One implementation per
// joinable codec (mp3_joiner, flac_joiner, joiner_as_is), chosen from the
// codec table in segment_encoding.cpp; the segment machinery calls it at
// four points and knows nothing of any codec. A joiner throws
// joining_failed for what it cannot join.
class segment_joiner {
public:
    segment_joiner() = default;
    segment_joiner(const segment_joiner&) = delete;
    segment_joiner& operator=(const segment_joiner&) = delete;
    virtual ~segment_joiner() = default;

    // Sees every frame of the audio once, in order, as it is decoded and
    // before it is cut into segments (on the decoding thread).
    virtual void see_source_frame(const AVFrame& frame);

    // What happens to each packet of one segment's encoder, in the order the
    // encoder makes them, kept or not (on that segment's thread). Called once
    // per segment; what it returns keeps that segment's own state.
    using encoder_packet_step = std::function<void(AVPacket&)>;
    virtual encoder_packet_step follow_segment_encoder() const;

    // Takes a kept packet, in output order, and appends to `ready` the
    // packets that can be written now (one segment at a time, in order).
    virtual void join_packet(packet_ptr packet, std::vector<packet_ptr>& ready) = 0;

    // After the last segment: appends what is still held to `ready`, which
    // the caller writes next, and puts right what `output` says of the whole
    // stream.
    virtual void finish(audio_output& output, std::vector<packet_ptr>& ready) = 0;
};

// Makes the joiner for a stream encoded like `encoder` (opened, never fed).
using joiner_maker = std::unique_ptr<segment_joiner> (*)(const AVCodecContext& encoder);

}  // namespace audio
