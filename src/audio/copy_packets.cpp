#include "audio/copy_packets.hpp"

#include "audio/ffmpeg_error.hpp"

extern "C" {
#include <libavutil/crc.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A FLAC frame ends in a CRC-16 of all its bytes. One that fails it (the last
// frame of a file cut short, a damaged one) is dropped by every decoder, so a
// copy leaves it out too rather than count it in the length it states.
bool damaged_flac_frame(const AVPacket& packet)
{
    return packet.size < 2 || av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, packet.data,
                                     static_cast<std::size_t>(packet.size)) != 0;
}

// What was copied, for the headers that state it.
struct copied_audio {
    int64_t duration = 0;  // in the output stream's time base
    bool every_duration_known = true;
    int64_t smallest_packet = 0;
    int64_t largest_packet = 0;
    int64_t packets = 0;
};

void count_copied(copied_audio& copied, const AVPacket& packet)
{
    if (packet.duration <= 0) {
        copied.every_duration_known = false;
    }
    copied.duration += packet.duration;
    if (copied.packets == 0 || packet.size < copied.smallest_packet) {
        copied.smallest_packet = packet.size;
    }
    copied.largest_packet = std::max<int64_t>(copied.largest_packet, packet.size);
    ++copied.packets;
}

constexpr int flac_stream_info_size = 34;

void put_big_endian(std::uint8_t* at, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<std::uint8_t>(value & 0xFFU);
        value >>= 8U;
    }
}

// A FLAC header states the stream's length in samples, its frames' sizes and
// the MD5 of its audio, and a copy keeps the source's, which may be false (a
// file cut short, a header written before the end was known). The length and
// frame sizes are stated from what was copied. The MD5 of the audio, which
// only decoding would give, is kept only when the copy holds as many samples
// as the source claimed, and otherwise cleared: FLAC's way of saying it is
// not known. The muxer writes this over the header's stream info when it
// finishes the file.
void state_copied_flac_stream(audio_output& output, const copied_audio& copied, int64_t end)
{
    const AVCodecParameters& codec = *output.stream->codecpar;
    const std::uint8_t* source_info = codec.extradata;
    if (codec.extradata_size >= 8 + flac_stream_info_size && std::memcmp(source_info, "fLaC", 4) == 0) {
        source_info += 8;
    } else if (codec.extradata_size < flac_stream_info_size || codec.sample_rate <= 0) {
        return;  // no stream info to state anything in; the muxer writes its own
    }
    std::uint8_t info[flac_stream_info_size];
    std::memcpy(info, source_info, flac_stream_info_size);
    const std::uint64_t samples = copied.every_duration_known
                             ? static_cast<std::uint64_t>(
                                   av_rescale_q(copied.duration, output.stream->time_base, {1, codec.sample_rate}))
                             : 0U;  // 0: unknown
    put_big_endian(info + 4, static_cast<std::uint64_t>(copied.smallest_packet), 3);
    put_big_endian(info + 7, static_cast<std::uint64_t>(copied.largest_packet), 3);
    info[13] = static_cast<std::uint8_t>((info[13] & 0xF0U) | ((samples >> 32U) & 0x0FU));
    const std::uint64_t claimed = (static_cast<std::uint64_t>(info[13] & 0x0FU) << 32U) |
                                  (static_cast<std::uint64_t>(info[14]) << 24U) |
                                  (static_cast<std::uint64_t>(info[15]) << 16U) |
                                  (static_cast<std::uint64_t>(info[16]) << 8U) | info[17];
    put_big_endian(info + 14, samples & 0xFFFFFFFFU, 4);
    if (samples == 0 || samples != claimed) {
        std::memset(info + 18, 0, 16);
    }

    const packet_ptr packet = make_packet();
    std::uint8_t* side_data = av_packet_new_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, flac_stream_info_size);
    if (side_data == nullptr) {
        throw std::runtime_error("out of memory");
    }
    std::memcpy(side_data, info, flac_stream_info_size);
    packet->pts = end;
    packet->dts = end;
    write_packet(output, *packet);
}

}  // namespace

void copy_audio_packets(audio_input& input, audio_output& output)
{
    const AVRational source_time_base = input.stream->time_base;
    const int64_t start = input.format->start_time;
    const int64_t offset = start == AV_NOPTS_VALUE ? 0 : av_rescale_q(start, AV_TIME_BASE_Q, source_time_base);

    const packet_ptr packet = make_packet();
    copied_audio copied;
    time_line line;
    const bool flac = input.stream->codecpar->codec_id == AV_CODEC_ID_FLAC;
    while (read_audio_packet(input, *packet)) {
        if (flac && damaged_flac_frame(*packet)) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packet->pts != AV_NOPTS_VALUE) {
            packet->pts -= offset;
        }
        if (packet->dts != AV_NOPTS_VALUE) {
            packet->dts -= offset;
        }
        av_packet_rescale_ts(packet.get(), source_time_base, output.stream->time_base);
        packet->pos = -1;
        repair_timestamps(*packet, line);
        count_copied(copied, *packet);
        write_packet(output, *packet);
        av_packet_unref(packet.get());
    }
    if (copied.packets == 0) {
        throw std::runtime_error("the audio track holds no audio");
    }
    if (flac) {
        state_copied_flac_stream(output, copied, line.last_dts + line.last_duration);
    }
}

}  // namespace audio
