/*
 * Allocates frames and packets straight into owning handles and turns FFmpeg's null on a failed
 * allocation into an exception, so callers need no null check.
 */
#include "audio/ffmpeg_handles.hpp"

#include <stdexcept>

namespace audio {

frame_ptr make_frame()
{
    frame_ptr frame(av_frame_alloc());
    if (!frame) {
        throw std::runtime_error("out of memory");
    }
    return frame;
}

packet_ptr make_packet()
{
    packet_ptr packet(av_packet_alloc());
    if (!packet) {
        throw std::runtime_error("out of memory");
    }
    return packet;
}

}  // namespace audio
