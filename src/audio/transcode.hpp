#pragma once

#include "audio/audio_input.hpp"
#include "audio/audio_output.hpp"
#include "audio/ffmpeg_handles.hpp"
#include "audio/frame_cutter.hpp"
#include "audio/frame_queue.hpp"
#include "audio/sample_conversion.hpp"

#include <functional>

namespace audio {

// Decodes the input's audio track, converts it to what `encoder` takes,
// encodes it and hands the packets to the output, whose header must have
// been written. Drains decoder, resampler, buffer and encoder at the end.
void transcode_audio(audio_input& input, AVCodecContext& decoder, AVCodecContext& encoder,
                     audio_output& output);

// The decoding half of transcode_audio() on its own, for other ways of
// encoding: demuxes, decodes, converts and cuts the audio into frames of the
// cutter's size (timestamps in samples from 0), handed to `hand_over` a
// packet's worth at a time; it returns false to stop early. The last batch
// holds the remainder, padded if the cutter pads.
void decode_into_frames(audio_input& input, AVCodecContext& decoder, resampler& convert_state,
                        frame_cutter& cutter, const std::function<bool(frame_queue::batch)>& hand_over);

}  // namespace audio
