#include "audio/copy_packets.hpp"

#include "audio/ffmpeg_error.hpp"

#include <algorithm>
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

namespace {

// The time line of the copied packets. Muxers take only decoding times that
// go forward; a source whose times step back (recordings joined end to end,
// streams that restart their clock) has everything from the step on moved to
// follow the packet before it, so the audio plays on without a gap or an
// overlap, as the ffmpeg command line does for such sources.
struct time_line {
    int64_t last_dts = AV_NOPTS_VALUE;
    int64_t last_duration = 0;
    int64_t shift = 0;
};

void repair_timestamps(AVPacket& packet, time_line& line)
{
    if (packet.dts == AV_NOPTS_VALUE) {
        return;
    }
    packet.dts += line.shift;
    if (packet.pts != AV_NOPTS_VALUE) {
        packet.pts += line.shift;
    }
    if (line.last_dts != AV_NOPTS_VALUE && packet.dts <= line.last_dts) {
        const int64_t step = line.last_dts + std::max<int64_t>(line.last_duration, 1) - packet.dts;
        line.shift += step;
        packet.dts += step;
        if (packet.pts != AV_NOPTS_VALUE) {
            packet.pts += step;
        }
    }
    line.last_dts = packet.dts;
    line.last_duration = packet.duration;
}

}  // namespace

void copy_audio_packets(audio_input& input, audio_output& output)
{
    const AVRational source_time_base = input.stream->time_base;
    const int64_t start = input.format->start_time;
    const int64_t offset = start == AV_NOPTS_VALUE ? 0 : av_rescale_q(start, AV_TIME_BASE_Q, source_time_base);

    const packet_ptr packet = make_packet();
    bool copied_any = false;
    time_line line;
    while (read_audio_packet(input, *packet)) {
        if (packet->pts != AV_NOPTS_VALUE) {
            packet->pts -= offset;
        }
        if (packet->dts != AV_NOPTS_VALUE) {
            packet->dts -= offset;
        }
        av_packet_rescale_ts(packet.get(), source_time_base, output.stream->time_base);
        packet->pos = -1;
        repair_timestamps(*packet, line);
        write_packet(output, *packet);
        av_packet_unref(packet.get());
        copied_any = true;
    }
    if (!copied_any) {
        throw std::runtime_error("the audio track holds no audio");
    }
}

}  // namespace audio
