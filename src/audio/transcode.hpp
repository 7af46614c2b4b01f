#pragma once

#include "audio/audio_input.hpp"
#include "audio/audio_output.hpp"
#include "audio/ffmpeg_handles.hpp"

namespace audio {

// Decodes the input's audio track, converts it to what `encoder` takes,
// encodes it and hands the packets to the output, whose header must have
// been written. Drains decoder, resampler, buffer and encoder at the end.
void transcode_audio(audio_input& input, AVCodecContext& decoder, AVCodecContext& encoder,
                     audio_output& output);

}  // namespace audio
