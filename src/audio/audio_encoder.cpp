/*
 * Turns a format's settings and a description of the decoded source into an opened FFmpeg encoder.
 * The encoder is looked up by name, then its rate, sample format and channel layout are each
 * picked from what it lists as supported, and only then is it opened. An empty list is read as "no
 * restriction", so the wanted value goes through and avcodec_open2 has the last word. Failures are
 * thrown, so a returned encoder is open.
 */
#include "audio/audio_encoder.hpp"

#include "audio/encoder_capabilities.hpp"
#include "audio/ffmpeg_error.hpp"

#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

namespace audio {

namespace {

constexpr int fallback_sample_rate = 44100;

const AVCodec& find_encoder(const format_settings& format)
{
    // Looked up by name, not codec id, because FFmpeg can have several encoders for one codec.
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(format.encoder).c_str());
    if (codec == nullptr) {
        throw std::runtime_error("this FFmpeg has no " + std::string(format.encoder) + " encoder for " +
                                 std::string(format.name) + " audio");
    }
    return *codec;
}

// The source's rate when the encoder takes it, else the nearest one it does
// (the higher of two equally near).
int choose_sample_rate(const AVCodec& codec, const format_settings& format, int source_rate)
{
    // An unknown rate (0 or less) counts as 44100. The format's cap is applied before the search:
    // with a cap of 48000, a 96000 source looks for the rate nearest 48000.
    int rate = source_rate > 0 ? source_rate : fallback_sample_rate;
    if (format.max_sample_rate > 0 && rate > format.max_sample_rate) {
        rate = format.max_sample_rate;
    }
    const std::span<const int> rates = supported_sample_rates(codec);
    if (rates.empty()) {
        return rate;
    }
    int best = rates.front();
    for (const int candidate : rates) {
        const int distance = std::abs(candidate - rate);
        const int best_distance = std::abs(best - rate);
        // The tie rule makes the result independent of list order: for 10000, with 8000 and 12000
        // both 2000 away, 12000 wins.
        if (distance < best_distance || (distance == best_distance && candidate > best)) {
            best = candidate;
        }
    }
    return best;
}

bool encoder_takes_layout(const AVCodec& codec, const AVChannelLayout& layout)
{
    const std::span<const AVChannelLayout> layouts = supported_channel_layouts(codec);
    if (layouts.empty()) {
        return true;
    }
    for (const AVChannelLayout& candidate : layouts) {
        // Only 0 means equal; a negative error code counts as no match.
        if (av_channel_layout_compare(&candidate, &layout) == 0) {
            return true;
        }
    }
    return false;
}

// Mono stays mono; everything else becomes stereo.
void choose_channel_layout(const AVCodec& codec, int source_channels, AVChannelLayout& layout)
{
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (source_channels == 1 && encoder_takes_layout(codec, mono)) {
        check(av_channel_layout_copy(&layout, &mono), "choosing the channel layout");
    } else {
        check(av_channel_layout_copy(&layout, &stereo), "choosing the channel layout");
    }
}

// The source's sample format when the encoder takes it, else the encoder's first.
AVSampleFormat choose_sample_format(const AVCodec& codec, AVSampleFormat source_format)
{
    const std::span<const AVSampleFormat> formats = supported_sample_formats(codec);
    if (formats.empty()) {
        return source_format;
    }
    for (const AVSampleFormat candidate : formats) {
        if (candidate == source_format) {
            return source_format;
        }
    }
    return formats.front();
}

}  // namespace

AVCodecID codec_of(const format_settings& format)
{
    return find_encoder(format).id;
}

codec_context_ptr open_encoder(const format_settings& format, const source_audio& source, int muxer_flags)
{
    const AVCodec& codec = find_encoder(format);
    codec_context_ptr encoder(avcodec_alloc_context3(&codec));
    if (!encoder) {
        throw std::runtime_error("out of memory");
    }
    encoder->sample_rate = choose_sample_rate(codec, format, source.sample_rate);
    encoder->sample_fmt = choose_sample_format(codec, source.sample_format);
    choose_channel_layout(codec, source.channels, encoder->ch_layout);
    encoder->time_base = AVRational{1, encoder->sample_rate};
    // The raw bit count describes the source's own sample format, such as 24 used bits in 32-bit
    // samples, so it is dropped when the format changes.
    if (encoder->sample_fmt == source.sample_format && source.bits_per_raw_sample > 0) {
        encoder->bits_per_raw_sample = source.bits_per_raw_sample;
    }
    if (format.bit_rate > 0) {
        encoder->bit_rate = format.bit_rate;
    }
    // Zero is a valid quality, so only a negative value leaves this mode off. FFmpeg expects
    // lambda units: quality 2 becomes 2 * 118 = 236.
    if (format.quality >= 0) {
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = FF_QP2LAMBDA * format.quality;
    }
    // Such containers keep the codec's setup data in their own header. The flag must be set before
    // opening, when the encoder produces that data.
    if ((muxer_flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    check(avcodec_open2(encoder.get(), &codec, nullptr),
          "the " + std::string(format.encoder) + " encoder refused the audio");
    return encoder;
}

}  // namespace audio
