/*
 * Lists the sample rates, channel layouts and sample formats an encoder accepts as spans over
 * FFmpeg's own arrays, without copying them. One of two helpers is compiled: query asks FFmpeg for
 * a pointer and a count, terminated counts up to an end marker. Either way a null list becomes an
 * empty span, so callers need not know which one ran.
 */
#include "audio/encoder_capabilities.hpp"

#include "audio/ffmpeg_error.hpp"

#include <cstddef>
#include <string>

// FFmpeg 7.1 (libavcodec 61.13.100) added avcodec_get_supported_config() and
// deprecated the AVCodec fields it replaces; later versions drop the fields.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
#define CONVERTER_HAS_SUPPORTED_CONFIG 1
#else
#define CONVERTER_HAS_SUPPORTED_CONFIG 0
#endif

namespace audio {

namespace {

#if CONVERTER_HAS_SUPPORTED_CONFIG

// Value must be the element type FFmpeg uses for `config`: the list comes back as a void pointer
// and the cast is unchecked.
template <typename Value>
std::span<const Value> query(const AVCodec& codec, AVCodecConfig config)
{
    const void* values = nullptr;
    int count = 0;
    check(avcodec_get_supported_config(nullptr, &codec, config, 0, &values, &count),
          "asking the " + std::string(codec.name) + " encoder what it accepts");
    if (values == nullptr || count <= 0) {
        return {};
    }
    return {static_cast<const Value*>(values), static_cast<std::size_t>(count)};
}

#else

// The old fields end with an element for which `is_end` holds.
template <typename Value, typename IsEnd>
std::span<const Value> terminated(const Value* values, IsEnd is_end)
{
    if (values == nullptr) {
        return {};
    }
    // The end marker is not counted: the rates 44100, 48000, 0 give a span of two.
    std::size_t count = 0;
    while (!is_end(values[count])) {
        ++count;
    }
    return {values, count};
}

#endif

}  // namespace

std::span<const int> supported_sample_rates(const AVCodec& codec)
{
#if CONVERTER_HAS_SUPPORTED_CONFIG
    return query<int>(codec, AV_CODEC_CONFIG_SAMPLE_RATE);
#else
    return terminated(codec.supported_samplerates, [](int rate) { return rate == 0; });
#endif
}

std::span<const AVChannelLayout> supported_channel_layouts(const AVCodec& codec)
{
#if CONVERTER_HAS_SUPPORTED_CONFIG
    return query<AVChannelLayout>(codec, AV_CODEC_CONFIG_CHANNEL_LAYOUT);
#else
    return terminated(codec.ch_layouts, [](const AVChannelLayout& layout) { return layout.nb_channels == 0; });
#endif
}

std::span<const AVSampleFormat> supported_sample_formats(const AVCodec& codec)
{
#if CONVERTER_HAS_SUPPORTED_CONFIG
    return query<AVSampleFormat>(codec, AV_CODEC_CONFIG_SAMPLE_FORMAT);
#else
    // The marker is AV_SAMPLE_FMT_NONE, which is -1, because 0 is a real format (unsigned 8-bit).
    return terminated(codec.sample_fmts, [](AVSampleFormat format) { return format == AV_SAMPLE_FMT_NONE; });
#endif
}

}  // namespace audio
