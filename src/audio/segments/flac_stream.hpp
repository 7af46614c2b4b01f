#pragma once

#include "audio/audio_output.hpp"
#include "audio/ffmpeg_handles.hpp"

extern "C" {
#include <libavutil/md5.h>
}

#include <array>
#include <cstdint>
#include <memory>

namespace audio {

// What a FLAC stream joined from several encoders' frames needs put right:
// each encoder numbers its frames from 0 and describes only its own audio in
// its stream info (total samples, frame sizes, MD5 of the audio).

// Gives the FLAC frame in `packet` the frame number `number`, with new
// header and frame checksums. Throws joining_failed when the packet is not a
// FLAC frame with a valid header checksum.
void renumber_flac_frame(AVPacket& packet, std::int64_t number);

struct md5_deleter {
    void operator()(AVMD5* context) const { av_free(context); }
};

// The stream info's figures for the whole stream, gathered frame by frame.
struct flac_totals {
    std::unique_ptr<AVMD5, md5_deleter> audio_md5;  // of the samples, as FLAC defines it
    int bits_per_sample = 16;
    std::int64_t samples = 0;
    std::int64_t frames = 0;
    int min_frame_bytes = 0;
    int max_frame_bytes = 0;
};

// Totals for samples of `bits_per_sample` (16, or 24 held in 32).
flac_totals start_flac_totals(int bits_per_sample);

// Adds the samples of one frame (16-bit or 32-bit interleaved) to the MD5;
// throws joining_failed for samples of any other format.
void add_flac_samples(flac_totals& totals, const AVFrame& frame);

// Counts one written frame of `bytes` bytes holding `samples` samples.
void add_flac_frame(flac_totals& totals, int bytes, int samples);

// Hands the muxer the stream info for the whole stream, made from
// `first_stream_info` (an encoder's, for the fixed fields) and `totals`; the
// muxer writes it over the header's when it finishes the file.
void write_flac_stream_info(audio_output& output, const std::uint8_t* first_stream_info, flac_totals& totals);

}  // namespace audio
