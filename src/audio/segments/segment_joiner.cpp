#include "audio/segments/segment_joiner.hpp"

namespace audio {

// Most codecs need neither the source's frames nor a look at every packet.
void segment_joiner::see_source_frame(const AVFrame& /*frame*/) {}

segment_joiner::encoder_packet_step segment_joiner::follow_segment_encoder() const
{
    return [](AVPacket& /*packet*/) {};
}

}  // namespace audio
