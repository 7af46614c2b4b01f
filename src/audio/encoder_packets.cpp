/*
 * Runs one send-and-receive round of FFmpeg's encoding interface.
 */
#include "audio/encoder_packets.hpp"

#include "audio/ffmpeg_error.hpp"

namespace audio {

void encode_frame(AVCodecContext& encoder, const AVFrame* frame, AVPacket& packet, const packet_taker& take)
{
    check(avcodec_send_frame(&encoder, frame), "encoding the audio");
    for (;;) {
        const int result = avcodec_receive_packet(&encoder, &packet);
        // Neither is a failure: EAGAIN asks for another frame, and EOF follows the last packet
        // after a null frame.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        check(result, "encoding the audio");
        take(packet);
        av_packet_unref(&packet);
    }
}

}  // namespace audio
