#include "audio/transcode.hpp"

#include "audio/encoder_packets.hpp"
#include "audio/ffmpeg_error.hpp"
#include "audio/frame_cutter.hpp"
#include "audio/frame_queue.hpp"
#include "audio/sample_conversion.hpp"

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace audio {

namespace {

// Everything needed to turn frames into packets in the output.
struct encoding {
    AVCodecContext& encoder;
    audio_output& output;
    packet_ptr packet = make_packet();
};

// Sends one frame (null: the end) to the encoder and writes every packet it
// has ready.
void encode_and_write(encoding& state, const AVFrame* frame)
{
    encode_frame(state.encoder, frame, *state.packet, [&state](AVPacket& packet) {
        av_packet_rescale_ts(&packet, state.encoder.time_base, state.output.stream->time_base);
        write_packet(state.output, packet);
    });
}

// The decoder's side: counts what it delivered so that a track no frame of
// which could be decoded is reported instead of giving an empty file.
struct decoding {
    AVCodecContext& decoder;
    frame_ptr frame = make_frame();
    int64_t decoded_samples = 0;
    int last_error = 0;
};

// True for a decoder's refusal of one packet or frame, after which decoding
// goes on with the next; running out of memory is no such refusal.
bool skippable(int result)
{
    return result < 0 && result != AVERROR(ENOMEM) && result != AVERROR(EAGAIN) && result != AVERROR_EOF;
}

// Hands a packet (null: the end) to the decoder; calls `use` with each frame.
// Packets the decoder rejects are skipped, as players and the ffmpeg command
// line do; a track of which nothing at all decodes still fails
// (ensure_audio_decoded).
template <typename Use>
void decode_packet(decoding& state, const AVPacket* packet, Use&& use)
{
    const int sent = avcodec_send_packet(&state.decoder, packet);
    if (packet != nullptr && skippable(sent)) {
        state.last_error = sent;
        return;
    }
    check(sent, "decoding the audio");
    for (;;) {
        const int result = avcodec_receive_frame(&state.decoder, state.frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        if (skippable(result)) {
            state.last_error = result;
            if (packet == nullptr) {
                return;  // nothing more comes out of a decoder being drained
            }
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

// Demux, decode, convert and cut the audio into frames for the encoder,
// handed to `hand_over` a packet's worth at a time; it returns false to stop.
template <typename HandOver>
void read_decode_convert_and_cut(audio_input& input, AVCodecContext& decoder, resampler& convert_state,
                                 frame_cutter& cutter, HandOver&& hand_over)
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
        if (!frames.empty() && !hand_over(std::exchange(frames, {}))) {
            return;
        }
    }
    decode_packet(decode_state, nullptr, convert_and_cut);
    ensure_audio_decoded(decode_state);
    flush_resampler(convert_state, *cutter.fifo);
    cut_buffered_frames(cutter, true, frames);
    hand_over(std::move(frames));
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

// Below this frame size (Vorbis takes 64 samples at a time) handing each
// frame to another thread costs more than decoding beside encoding saves.
constexpr int smallest_frame_worth_a_thread = 512;

void encode_on_this_thread(audio_input& input, AVCodecContext& decoder, resampler& convert_state,
                           frame_cutter& cutter, encoding& encode_state)
{
    read_decode_convert_and_cut(input, decoder, convert_state, cutter, [&](frame_queue::batch frames) {
        for (const auto& frame : frames) {
            encode_and_write(encode_state, frame.get());
        }
        return true;
    });
}

// Decoding runs beside encoding: the encoder, the slow part, never waits for
// the demuxer and decoder.
void encode_beside_decoding_thread(audio_input& input, AVCodecContext& decoder, resampler& convert_state,
                                   frame_cutter& cutter, encoding& encode_state)
{
    frame_queue queue;
    std::thread decoding_thread([&] {
        try {
            read_decode_convert_and_cut(input, decoder, convert_state, cutter, [&](frame_queue::batch frames) {
                return give_frames(queue, std::move(frames));
            });
            finish_frames(queue, nullptr);
        } catch (...) {
            finish_frames(queue, std::current_exception());
        }
    });
    const decoding_thread_joiner joiner{queue, decoding_thread};

    frame_queue::batch frames;
    while (take_frames(queue, frames)) {
        for (const auto& frame : frames) {
            encode_and_write(encode_state, frame.get());
        }
        frames.clear();
    }
}

}  // namespace

void transcode_audio(audio_input& input, AVCodecContext& decoder, AVCodecContext& encoder, audio_output& output)
{
    resampler convert_state;
    convert_state.output = shape_of(encoder);
    frame_cutter cutter = make_frame_cutter(encoder);
    encoding encode_state{encoder, output};
    if (cutter.frame_size < smallest_frame_worth_a_thread) {
        encode_on_this_thread(input, decoder, convert_state, cutter, encode_state);
    } else {
        encode_beside_decoding_thread(input, decoder, convert_state, cutter, encode_state);
    }
    encode_and_write(encode_state, nullptr);
}

void decode_into_frames(audio_input& input, AVCodecContext& decoder, resampler& convert_state,
                        frame_cutter& cutter, const std::function<bool(frame_queue::batch)>& hand_over)
{
    read_decode_convert_and_cut(input, decoder, convert_state, cutter, hand_over);
}

}  // namespace audio
