/*
 * Reads an audio file back through libavformat and libavcodec. Both entry points start from
 * open_track, which picks the audio stream and hands over the open context. probe_audio copies
 * header facts and tags, then decodes the stream packet by packet, adding up sample counts and
 * squares for the RMS level. audio_payload opens no decoder and gathers the packets' bytes as
 * stored, minus ADTS headers.
 */
#include "probe_audio.hpp"

#include "audio/ffmpeg_handles.hpp"

#include <cmath>
#include <stdexcept>

namespace {

// The stream belongs to the format context, so the pointer is valid only while `format` lives; the
// two travel together for that reason.
struct opened_track {
    audio::input_context_ptr format;
    AVStream* stream = nullptr;
};

opened_track open_track(const std::filesystem::path& file)
{
    opened_track track;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.string().c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + file.string());
    }
    // Owned from here on, so the throws below also close the file. A failed avformat_open_input
    // leaves nothing to free.
    track.format.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        throw std::runtime_error("no stream information in " + file.string());
    }
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        throw std::runtime_error("no audio track in " + file.string());
    }
    track.stream = raw->streams[index];
    return track;
}

void add_tags(const AVDictionary* dictionary, std::map<std::string, std::string>& tags)
{
    const AVDictionaryEntry* entry = nullptr;
    // Handing the previous entry back resumes the search after it. A key already in `tags` is
    // overwritten.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        std::string key = entry->key;
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        tags[key] = entry->value;
    }
}

// Scales one value to a full scale of 1. `index` counts values within the plane, so in packed
// audio it runs across all channels. For 16-bit samples, -32768 gives -1.0 and 16384 gives 0.5.
double sample_value(const AVFrame& frame, int plane, int index)
{
    const uint8_t* data = frame.extended_data[plane];
    const auto at = static_cast<std::size_t>(index);
    // Planar formats fold into their packed twin: the element type is the same, and `plane` has
    // already selected the buffer.
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame.format))) {
    case AV_SAMPLE_FMT_U8:
        return (data[at] - 128) / 128.0;
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(data)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32:
        return reinterpret_cast<const int32_t*>(data)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(data)[at];
    case AV_SAMPLE_FMT_DBL:
        return reinterpret_cast<const double*>(data)[at];
    default:
        throw std::runtime_error("unexpected sample format");
    }
}

// Adds the squares of every sample of `frame` to `sum`.
void add_squares(const AVFrame& frame, double& sum)
{
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) != 0;
    // 1024 stereo samples are 2 planes of 1024 values when planar, or 1 plane of 2048 when packed.
    const int planes = planar ? channels : 1;
    const int per_plane = planar ? frame.nb_samples : frame.nb_samples * channels;
    for (int plane = 0; plane < planes; ++plane) {
        for (int i = 0; i < per_plane; ++i) {
            const double value = sample_value(frame, plane, i);
            sum += value * value;
        }
    }
}

}  // namespace

audio_probe probe_audio(const std::filesystem::path& file)
{
    opened_track track = open_track(file);
    audio_probe probe;
    probe.container = track.format->iformat->name;
    probe.codec = avcodec_get_name(track.stream->codecpar->codec_id);
    probe.sample_rate = track.stream->codecpar->sample_rate;
    probe.channels = track.stream->codecpar->ch_layout.nb_channels;
    add_tags(track.format->metadata, probe.tags);
    // Added second, so a stream tag replaces a container tag with the same key.
    add_tags(track.stream->metadata, probe.tags);
    if (track.stream->duration != AV_NOPTS_VALUE && probe.sample_rate > 0) {
        // Converts from time base units to samples: 180000 units of 1/90000 s at 44100 Hz become
        // 88200.
        probe.stated_samples = av_rescale_q(track.stream->duration, track.stream->time_base, {1, probe.sample_rate});
    }

    const AVCodec* codec = avcodec_find_decoder(track.stream->codecpar->codec_id);
    audio::codec_context_ptr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), track.stream->codecpar);
    decoder->pkt_timebase = track.stream->time_base;
    // This also catches a codec without a decoder, because avcodec_open2 fails when given no
    // codec.
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        throw std::runtime_error("cannot decode " + file.string());
    }

    double squares = 0;
    std::int64_t values = 0;
    const audio::packet_ptr packet = audio::make_packet();
    const audio::frame_ptr frame = audio::make_frame();
    // Drains the decoder after each packet, as one packet may yield no frame or several. `samples`
    // counts per channel and `values` across channels, so a 1024-sample stereo frame adds 1024 and
    // 2048.
    const auto receive_frames = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            probe.samples += frame->nb_samples;
            values += static_cast<std::int64_t>(frame->nb_samples) * frame->ch_layout.nb_channels;
            add_squares(*frame, squares);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(track.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == track.stream->index) {
            avcodec_send_packet(decoder.get(), packet.get());
            receive_frames();
        }
        av_packet_unref(packet.get());
    }
    // A null packet starts draining, which releases frames the decoder still holds back.
    avcodec_send_packet(decoder.get(), nullptr);
    receive_frames();
    probe.rms = values > 0 ? std::sqrt(squares / static_cast<double>(values)) : 0.0;
    return probe;
}

std::vector<std::uint8_t> audio_payload(const std::filesystem::path& file)
{
    opened_track track = open_track(file);
    const bool adts = std::string(track.format->iformat->name) == "aac";
    std::vector<std::uint8_t> payload;
    const audio::packet_ptr packet = audio::make_packet();
    while (av_read_frame(track.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == track.stream->index && packet->size > 0) {
            std::size_t skip = 0;
            // The size check keeps `skip` inside the packet. The low bit of the second header byte
            // is 1 when there is no checksum: 0xF1 means a 7-byte header, 0xF0 one of 9.
            if (adts && packet->size > 9) {
                const bool has_checksum = (packet->data[1] & 1U) == 0;
                skip = has_checksum ? 9 : 7;
            }
            payload.insert(payload.end(), packet->data + skip, packet->data + packet->size);
        }
        av_packet_unref(packet.get());
    }
    return payload;
}
