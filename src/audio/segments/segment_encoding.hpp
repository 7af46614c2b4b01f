#pragma once

#include "audio/audio_input.hpp"
#include "audio/audio_output.hpp"
#include "audio/extract_audio.hpp"
#include "audio/ffmpeg_handles.hpp"
#include "audio/segments/segment_joiner.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace audio {

// How a long source is cut for encoding on several cores. Segment n owns the
// encoder frames [n * segment_frames, (n + 1) * segment_frames); its encoder
// also gets the warm-up frames before them and the tail frames after them,
// whose packets are dropped, so that at every seam the encoder's look-ahead
// and overlapping transform see the real signal on both sides.
struct segment_plan {
    int encoders = 0;             // segments encoded at once
    std::int64_t segment_frames = 0;
    int warm_up_frames = 0;
    int tail_frames = 0;
    joiner_maker make_joiner = nullptr;  // the codec's, from the table of joinable codecs
    segment_settings::failure failure_for_tests = segment_settings::failure::none;
};

// Encoder frames per segment for `settings` at `rate` with frames of
// `frame_size` samples: the segment length rounded to whole frames.
std::int64_t frames_per_segment(const segment_settings& settings, int rate, int frame_size);

// The plan for encoding `source` with encoders like `encoder`, or nothing
// when it takes one encoder: a short source or one of unknown length (by its
// container, or for a source still being written by its writer's figure), a
// single core, or a codec whose segments cannot be joined soundly.
std::optional<segment_plan> plan_segments(const segment_settings& settings, const AVCodecContext& encoder,
                                          const audio_input& source);

// Opens one more encoder with the same settings as the first.
using encoder_opener = std::function<codec_context_ptr()>;

// Like transcode_audio(), with the decoded audio cut into segments along
// `plan` and each segment encoded by its own encoder from `open_encoder_again`
// on its own thread. The packets reach the output in order, written by the
// one muxer; `encoder` (opened, never fed) gave the output its parameters.
// Decoding runs once; memory is bounded by the segments in flight. Throws
// joining_failed when the encoders' packets cannot be joined.
void transcode_audio_in_segments(audio_input& input, AVCodecContext& decoder, const AVCodecContext& encoder,
                                 const encoder_opener& open_encoder_again, const segment_plan& plan,
                                 audio_output& output);

}  // namespace audio
