#pragma once

#include "audio/ffmpeg_handles.hpp"
#include "audio/format_table.hpp"

namespace audio {

// What the decoder delivers: the encoder's settings are chosen from it.
struct source_audio {
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;
    int sample_rate = 0;
    int channels = 0;
    int bits_per_raw_sample = 0;
};

// The encoder of `format`, opened with the format's quality settings and
// with the source's sample rate and mono/stereo layout where the encoder
// takes them (else the nearest rate it takes, and stereo). `muxer_flags`
// are the output container's flags. Throws std::runtime_error when FFmpeg
// lacks the encoder or refuses the settings.
codec_context_ptr open_encoder(const format_settings& format, const source_audio& source, int muxer_flags);

// The codec `format` produces, for container checks and the copy decision.
AVCodecID codec_of(const format_settings& format);

}  // namespace audio
