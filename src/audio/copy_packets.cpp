#include "audio/copy_packets.hpp"

#include "audio/ffmpeg_error.hpp"

#include <stdexcept>

namespace audio {

void prepare_copy(const audio_input& input, audio_output& output)
{
    AVStream& stream = *output.stream;
    check(avcodec_parameters_copy(stream.codecpar, input.stream->codecpar), "preparing the audio copy");
    // The source container's tag for the codec may mean nothing in the new one.
    stream.codecpar->codec_tag = 0;
    stream.time_base = input.stream->time_base;
}

void copy_audio_packets(audio_input& input, audio_output& output)
{
    const AVRational source_time_base = input.stream->time_base;
    const int64_t start = input.format->start_time;
    const int64_t offset = start == AV_NOPTS_VALUE ? 0 : av_rescale_q(start, AV_TIME_BASE_Q, source_time_base);

    const packet_ptr packet = make_packet();
    bool copied_any = false;
    while (read_audio_packet(input, *packet)) {
        if (packet->pts != AV_NOPTS_VALUE) {
            packet->pts -= offset;
        }
        if (packet->dts != AV_NOPTS_VALUE) {
            packet->dts -= offset;
        }
        av_packet_rescale_ts(packet.get(), source_time_base, output.stream->time_base);
        packet->pos = -1;
        write_packet(output, *packet);
        av_packet_unref(packet.get());
        copied_any = true;
    }
    if (!copied_any) {
        throw std::runtime_error("the audio track holds no audio");
    }
}

}  // namespace audio
