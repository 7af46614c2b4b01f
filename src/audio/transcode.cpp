#include "audio/transcode.hpp"

#include "audio/ffmpeg_error.hpp"
#include "audio/frame_queue.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace audio {

namespace {

// Chunk size for encoders that take frames of any size (PCM).
constexpr int free_frame_size = 4096;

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

bool same_shape(const sample_shape& a, const sample_shape& b)
{
    return a.format == b.format && a.rate == b.rate && av_channel_layout_compare(&a.layout, &b.layout) == 0;
}

// The shape of a decoded frame; a layout with no channel order (some PCM
// sources) is taken as the usual layout for its number of channels.
sample_shape shape_of(const AVFrame& frame)
{
    sample_shape shape;
    shape.format = static_cast<AVSampleFormat>(frame.format);
    shape.rate = frame.sample_rate;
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

// Converts decoded frames into the encoder's shape; frames already in that
// shape pass through untouched. Set up again whenever the source changes.
struct resampler {
    sample_shape input;
    sample_shape output;
    resampler_ptr context;  // null while passing through
    frame_ptr converted = make_frame();
};

void configure_resampler(resampler& state, sample_shape input)
{
    state.context.reset();
    state.input = std::move(input);
    if (same_shape(state.input, state.output)) {
        return;
    }
    sample_shape& from = state.input;
    SwrContext* raw = nullptr;
    const int allocated = swr_alloc_set_opts2(&raw, &state.output.layout, state.output.format,
                                              state.output.rate, &from.layout, from.format, from.rate, 0, nullptr);
    state.context.reset(raw);
    check(allocated, "setting up the audio conversion");
    check(swr_init(raw), "setting up the audio conversion");
}

// Room for `samples` converted samples in the resampler's scratch frame.
AVFrame& conversion_buffer(resampler& state, int samples)
{
    AVFrame& buffer = *state.converted;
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
    if (av_audio_fifo_write(&fifo, const_cast<void**>(planes), samples) < samples) {
        throw std::runtime_error("out of memory");
    }
}

void convert_and_store(resampler& state, const AVFrame& frame, AVAudioFifo& fifo)
{
    sample_shape input = shape_of(frame);
    if (!same_shape(input, state.input)) {
        configure_resampler(state, std::move(input));
    }
    if (!state.context) {
        store_samples(fifo, frame.extended_data, frame.nb_samples);
        return;
    }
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
        const int converted = check(swr_convert(state.context.get(), buffer.extended_data, room, nullptr, 0),
                                    "converting the audio");
        if (converted <= 0) {
            return;
        }
        store_samples(fifo, buffer.extended_data, converted);
    }
}

// Cuts the buffered samples into frames of the encoder's size, with running
// timestamps in samples.
struct frame_cutter {
    fifo_ptr fifo;
    int frame_size = 0;
    bool pad_last_frame = false;
    int64_t next_pts = 0;
    sample_shape shape;
};

frame_cutter make_frame_cutter(const AVCodecContext& encoder)
{
    frame_cutter cutter;
    cutter.shape = shape_of(encoder);
    cutter.frame_size = encoder.frame_size > 0 ? encoder.frame_size : free_frame_size;
    const int flexible = AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    cutter.pad_last_frame = encoder.frame_size > 0 && (encoder.codec->capabilities & flexible) == 0;
    cutter.fifo.reset(av_audio_fifo_alloc(encoder.sample_fmt, encoder.ch_layout.nb_channels, cutter.frame_size));
    if (!cutter.fifo) {
        throw std::runtime_error("out of memory");
    }
    return cutter;
}

frame_ptr cut_frame(frame_cutter& cutter, int samples)
{
    frame_ptr frame = make_frame();
    const int size = cutter.pad_last_frame ? cutter.frame_size : samples;
    frame->format = cutter.shape.format;
    frame->sample_rate = cutter.shape.rate;
    check(av_channel_layout_copy(&frame->ch_layout, &cutter.shape.layout), "preparing an audio frame");
    frame->nb_samples = size;
    check(av_frame_get_buffer(frame.get(), 0), "preparing an audio frame");
    void* const* planes = reinterpret_cast<void* const*>(frame->extended_data);
    if (av_audio_fifo_read(cutter.fifo.get(), const_cast<void**>(planes), samples) < samples) {
        throw std::runtime_error("reading buffered audio failed");
    }
    if (size > samples) {
        av_samples_set_silence(frame->extended_data, samples, size - samples, frame->ch_layout.nb_channels,
                               cutter.shape.format);
    }
    frame->pts = cutter.next_pts;
    cutter.next_pts += samples;
    return frame;
}

// Everything needed to turn frames into packets in the output.
struct encoding {
    AVCodecContext& encoder;
    audio_output& output;
    packet_ptr packet = make_packet();
};

// Sends one frame (null: the end) to the encoder and writes every packet it
// has ready.
void encode_frame(encoding& state, const AVFrame* frame)
{
    check(avcodec_send_frame(&state.encoder, frame), "encoding the audio");
    for (;;) {
        const int result = avcodec_receive_packet(&state.encoder, state.packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        check(result, "encoding the audio");
        av_packet_rescale_ts(state.packet.get(), state.encoder.time_base, state.output.stream->time_base);
        write_packet(state.output, *state.packet);
    }
}

// Moves the buffered samples into frames of the encoder's size; at the end,
// the remainder too.
void cut_buffered_frames(frame_cutter& cutter, bool at_end, frame_queue::batch& frames)
{
    for (;;) {
        const int buffered = av_audio_fifo_size(cutter.fifo.get());
        if (buffered == 0 || (buffered < cutter.frame_size && !at_end)) {
            return;
        }
        frames.push_back(cut_frame(cutter, std::min(buffered, cutter.frame_size)));
    }
}

// The decoder's side: counts what it delivered so that a track no frame of
// which could be decoded is reported instead of giving an empty file.
struct decoding {
    AVCodecContext& decoder;
    frame_ptr frame = make_frame();
    int64_t decoded_samples = 0;
    int last_error = 0;
};

// Hands a packet (null: the end) to the decoder; calls `use` with each frame.
// Damaged packets are skipped, as players do.
template <typename Use>
void decode_packet(decoding& state, const AVPacket* packet, Use&& use)
{
    const int sent = avcodec_send_packet(&state.decoder, packet);
    if (sent == AVERROR_INVALIDDATA) {
        state.last_error = sent;
        return;
    }
    check(sent, "decoding the audio");
    for (;;) {
        const int result = avcodec_receive_frame(&state.decoder, state.frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        if (result == AVERROR_INVALIDDATA) {
            state.last_error = result;
            continue;
        }
        check(result, "decoding the audio");
        state.decoded_samples += state.frame->nb_samples;
        use(*state.frame);
        av_frame_unref(state.frame.get());
    }
}

void ensure_audio_decoded(const decoding& state)
{
    if (state.decoded_samples > 0) {
        return;
    }
    std::string text = "the audio track holds no audio that can be decoded";
    if (state.last_error < 0) {
        text += ": " + ffmpeg_error_text(state.last_error);
    }
    throw std::runtime_error(text);
}

// The decoding thread's work: demux, decode, convert and cut the audio into
// frames for the encoder, handed over a packet's worth at a time.
void read_decode_convert_and_cut(audio_input& input, AVCodecContext& decoder, resampler& convert_state,
                                 frame_cutter& cutter, frame_queue& queue)
{
    decoding decode_state{decoder};
    frame_queue::batch frames;
    const auto convert_and_cut = [&](const AVFrame& frame) {
        convert_and_store(convert_state, frame, *cutter.fifo);
        cut_buffered_frames(cutter, false, frames);
    };

    const packet_ptr packet = make_packet();
    while (read_audio_packet(input, *packet)) {
        decode_packet(decode_state, packet.get(), convert_and_cut);
        av_packet_unref(packet.get());
        if (!frames.empty() && !give_frames(queue, std::exchange(frames, {}))) {
            return;
        }
    }
    decode_packet(decode_state, nullptr, convert_and_cut);
    ensure_audio_decoded(decode_state);
    flush_resampler(convert_state, *cutter.fifo);
    cut_buffered_frames(cutter, true, frames);
    give_frames(queue, std::move(frames));
}

// Waits for the decoding thread on every way out of the encoding loop,
// releasing it first if the encoding side gave up.
struct decoding_thread_joiner {
    frame_queue& queue;
    std::thread& thread;
    ~decoding_thread_joiner()
    {
        abandon_frames(queue);
        thread.join();
    }
};

}  // namespace

void transcode_audio(audio_input& input, AVCodecContext& decoder, AVCodecContext& encoder, audio_output& output)
{
    resampler convert_state;
    convert_state.output = shape_of(encoder);
    frame_cutter cutter = make_frame_cutter(encoder);
    encoding encode_state{encoder, output};
    frame_queue queue;

    // Decoding runs beside encoding: the encoder, the slow part, never waits
    // for the demuxer and decoder.
    std::thread decoding_thread([&] {
        try {
            read_decode_convert_and_cut(input, decoder, convert_state, cutter, queue);
            finish_frames(queue, nullptr);
        } catch (...) {
            finish_frames(queue, std::current_exception());
        }
    });
    const decoding_thread_joiner joiner{queue, decoding_thread};

    frame_queue::batch frames;
    while (take_frames(queue, frames)) {
        for (const auto& frame : frames) {
            encode_frame(encode_state, frame.get());
        }
        frames.clear();
    }
    encode_frame(encode_state, nullptr);
}

}  // namespace audio
