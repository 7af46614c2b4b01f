#include "audio/frame_cutter.hpp"

#include "audio/ffmpeg_error.hpp"

#include <algorithm>
#include <stdexcept>

namespace audio {

namespace {

// Chunk size for encoders that take frames of any size (PCM).
constexpr int free_frame_size = 4096;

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

// A WMA decoder gives nothing for a stream's first frame: it only primes the
// overlap of the transform with it. The encoder starts with the audio all the
// same and ASF has no field to say so, so the first frame's worth of audio
// would be lost. A frame of silence goes first instead, and the file decodes
// to the whole audio.
bool first_frame_is_not_played(const AVCodecContext& encoder)
{
    return encoder.codec_id == AV_CODEC_ID_WMAV1 || encoder.codec_id == AV_CODEC_ID_WMAV2;
}

void buffer_silent_frame(frame_cutter& cutter)
{
    const frame_ptr silence = make_frame();
    silence->format = cutter.shape.format;
    silence->sample_rate = cutter.shape.rate;
    check(av_channel_layout_copy(&silence->ch_layout, &cutter.shape.layout), "preparing an audio frame");
    silence->nb_samples = cutter.frame_size;
    check(av_frame_get_buffer(silence.get(), 0), "preparing an audio frame");
    check(av_samples_set_silence(silence->extended_data, 0, cutter.frame_size, silence->ch_layout.nb_channels,
                                 cutter.shape.format),
          "preparing an audio frame");
    void* const* planes = reinterpret_cast<void* const*>(silence->extended_data);
    if (av_audio_fifo_write(cutter.fifo.get(), const_cast<void**>(planes), cutter.frame_size) < cutter.frame_size) {
        throw std::runtime_error("out of memory");
    }
}

}  // namespace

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
    if (first_frame_is_not_played(encoder)) {
        buffer_silent_frame(cutter);
    }
    return cutter;
}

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

}  // namespace audio
