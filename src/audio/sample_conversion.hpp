#pragma once

#include "audio/ffmpeg_handles.hpp"

namespace audio {

// Sample format, rate and channel layout of a stream of frames. Owns its
// layout, which may hold a channel map of its own.
struct sample_shape {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int rate = 0;
    AVChannelLayout layout{};

    sample_shape() = default;
    sample_shape(const sample_shape&) = delete;
    sample_shape& operator=(const sample_shape&) = delete;
    sample_shape(sample_shape&& other) noexcept : format(other.format), rate(other.rate), layout(other.layout)
    {
        other.layout = AVChannelLayout{};
    }
    sample_shape& operator=(sample_shape&& other) noexcept
    {
        if (this != &other) {
            av_channel_layout_uninit(&layout);
            format = other.format;
            rate = other.rate;
            layout = other.layout;
            other.layout = AVChannelLayout{};
        }
        return *this;
    }
    ~sample_shape() { av_channel_layout_uninit(&layout); }
};

bool same_shape(const sample_shape& a, const sample_shape& b);

// The shape of a decoded frame; a layout with no channel order (some PCM
// sources) is taken as the usual layout for its number of channels.
sample_shape shape_of(const AVFrame& frame);

// The shape an opened encoder takes.
sample_shape shape_of(const AVCodecContext& encoder);

// Converts decoded frames into the encoder's shape; frames already in that
// shape pass through untouched. Set up again whenever the source changes.
struct resampler {
    sample_shape input;
    sample_shape output;
    resampler_ptr context;  // null while passing through
    frame_ptr converted = make_frame();
};

// Converts `frame` to the resampler's output shape and appends it to `fifo`.
void convert_and_store(resampler& state, const AVFrame& frame, AVAudioFifo& fifo);

// Appends the samples the resampler still holds (rate conversion delays a few).
void flush_resampler(resampler& state, AVAudioFifo& fifo);

}  // namespace audio
