#pragma once

// Owning handles for the FFmpeg objects the engine uses: each one is freed by
// its own FFmpeg function when the handle goes, on success and failure alike.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace audio {

struct input_context_deleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// An output context owns its file: the file is closed before the context goes.
struct output_context_deleter {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};

// An I/O context of the engine's own frees its buffer with it (FFmpeg may
// have replaced the buffer it was given).
struct io_context_deleter {
    void operator()(AVIOContext* context) const
    {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

struct codec_context_deleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

struct frame_deleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

struct packet_deleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct resampler_deleter {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

struct fifo_deleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

struct dictionary_deleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using input_context_ptr = std::unique_ptr<AVFormatContext, input_context_deleter>;
using output_context_ptr = std::unique_ptr<AVFormatContext, output_context_deleter>;
using io_context_ptr = std::unique_ptr<AVIOContext, io_context_deleter>;
using codec_context_ptr = std::unique_ptr<AVCodecContext, codec_context_deleter>;
using frame_ptr = std::unique_ptr<AVFrame, frame_deleter>;
using packet_ptr = std::unique_ptr<AVPacket, packet_deleter>;
using resampler_ptr = std::unique_ptr<SwrContext, resampler_deleter>;
using fifo_ptr = std::unique_ptr<AVAudioFifo, fifo_deleter>;
using dictionary_ptr = std::unique_ptr<AVDictionary, dictionary_deleter>;

// Allocating helpers that throw std::runtime_error instead of returning null.
frame_ptr make_frame();
packet_ptr make_packet();

}  // namespace audio
