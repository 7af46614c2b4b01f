/*
 * Brings decoded frames to one output shape and queues them in a FIFO. Each frame's shape is
 * compared with the last one seen; on a change the old resampler is drained into the FIFO before a
 * new one is set up, which keeps the samples in order. When input and output shapes match there is
 * no resampler, and frames go straight to the FIFO. The output shape must be filled in before the
 * first frame, and flush_resampler must follow the last, or delayed samples are lost.
 */
#include "audio/sample_conversion.hpp"

#include "audio/ffmpeg_error.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace audio {

bool same_shape(const sample_shape& a, const sample_shape& b)
{
    // The layout comparison gives 0 only for equal layouts; a negative error counts as a
    // difference.
    return a.format == b.format && a.rate == b.rate && av_channel_layout_compare(&a.layout, &b.layout) == 0;
}

sample_shape shape_of(const AVFrame& frame)
{
    sample_shape shape;
    shape.format = static_cast<AVSampleFormat>(frame.format);
    shape.rate = frame.sample_rate;
    // Two channels without an order become stereo, so such a frame has the same shape as one
    // marked stereo.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&shape.layout, frame.ch_layout.nb_channels);
    } else {
        check(av_channel_layout_copy(&shape.layout, &frame.ch_layout), "reading the channel layout");
    }
    return shape;
}

sample_shape shape_of(const AVCodecContext& encoder)
{
    sample_shape shape;
    shape.format = encoder.sample_fmt;
    shape.rate = encoder.sample_rate;
    check(av_channel_layout_copy(&shape.layout, &encoder.ch_layout), "reading the channel layout");
    return shape;
}

namespace {

void configure_resampler(resampler& state, sample_shape input)
{
    // Reset before the comparison, so that matching shapes leave the context null, the sign to
    // pass frames through.
    state.context.reset();
    state.input = std::move(input);
    if (same_shape(state.input, state.output)) {
        return;
    }
    sample_shape& from = state.input;
    SwrContext* raw = nullptr;
    const int allocated = swr_alloc_set_opts2(&raw, &state.output.layout, state.output.format,
                                              state.output.rate, &from.layout, from.format, from.rate, 0, nullptr);
    // The context gets its owner before either check can throw, so a failed set-up leaks nothing.
    state.context.reset(raw);
    check(allocated, "setting up the audio conversion");
    check(swr_init(raw), "setting up the audio conversion");
}

// Room for `samples` converted samples in the resampler's scratch frame.
AVFrame& conversion_buffer(resampler& state, int samples)
{
    AVFrame& buffer = *state.converted;
    // nb_samples records the buffer's room here, not how many samples were last converted. A frame
    // without a buffer is not writable either, so the first call allocates too.
    if (buffer.nb_samples < samples || !av_frame_is_writable(&buffer)) {
        av_frame_unref(&buffer);
        buffer.format = state.output.format;
        buffer.sample_rate = state.output.rate;
        check(av_channel_layout_copy(&buffer.ch_layout, &state.output.layout), "preparing the audio conversion");
        buffer.nb_samples = samples;
        check(av_frame_get_buffer(&buffer, 0), "preparing the audio conversion");
    }
    return buffer;
}

void store_samples(AVAudioFifo& fifo, uint8_t* const* data, int samples)
{
    if (samples <= 0) {
        return;
    }
    // The FIFO API takes non-const pointers but only reads through them.
    void* const* planes = reinterpret_cast<void* const*>(data);
    // A failed write returns a negative number, which this comparison catches as well as a short
    // one.
    if (av_audio_fifo_write(&fifo, const_cast<void**>(planes), samples) < samples) {
        throw std::runtime_error("out of memory");
    }
}

}  // namespace

void convert_and_store(resampler& state, const AVFrame& frame, AVAudioFifo& fifo)
{
    sample_shape input = shape_of(frame);
    if (!same_shape(input, state.input)) {
        // The source changed mid-stream: what the old set-up still holds comes first.
        flush_resampler(state, fifo);
        configure_resampler(state, std::move(input));
    }
    if (!state.context) {
        store_samples(fifo, frame.extended_data, frame.nb_samples);
        return;
    }
    // An upper bound that includes samples held from earlier calls: 1024 samples going from 44100
    // to 48000 Hz need room for at least 1115. The buffer gets at least 1, since a frame of 0
    // samples cannot be allocated.
    const int room = swr_get_out_samples(state.context.get(), frame.nb_samples);
    AVFrame& buffer = conversion_buffer(state, std::max(room, 1));
    const uint8_t** in = const_cast<const uint8_t**>(frame.extended_data);
    const int converted = check(swr_convert(state.context.get(), buffer.extended_data, room, in, frame.nb_samples),
                                "converting the audio");
    store_samples(fifo, buffer.extended_data, converted);
}

void flush_resampler(resampler& state, AVAudioFifo& fifo)
{
    if (!state.context) {
        return;
    }
    for (;;) {
        const int room = std::max(swr_get_out_samples(state.context.get(), 0), 1);
        AVFrame& buffer = conversion_buffer(state, room);
        // Null input asks for the held samples. They may come in several portions, so the loop
        // runs until a call yields none.
        const int converted = check(swr_convert(state.context.get(), buffer.extended_data, room, nullptr, 0),
                                    "converting the audio");
        if (converted <= 0) {
            return;
        }
        store_samples(fifo, buffer.extended_data, converted);
    }
}

}  // namespace audio
