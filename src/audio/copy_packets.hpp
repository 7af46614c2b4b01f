#pragma once

#include "audio/audio_input.hpp"
#include "audio/audio_output.hpp"

namespace audio {

// Gives the output stream the input track's codec parameters, for a copy
// without re-encoding. Call before the output's header is written.
void prepare_copy(const audio_input& input, audio_output& output);

// Moves every packet of the input's audio track into the output unchanged,
// timestamps shifted so that the file starts at zero as the source did. The
// header's length is that of the packets copied, never the source's claim.
void copy_audio_packets(audio_input& input, audio_output& output);

}  // namespace audio
