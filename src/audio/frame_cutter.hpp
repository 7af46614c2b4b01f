#pragma once

#include "audio/ffmpeg_handles.hpp"
#include "audio/frame_queue.hpp"
#include "audio/sample_conversion.hpp"

namespace audio {

// Cuts the buffered samples into frames of the encoder's size, with running
// timestamps in samples.
struct frame_cutter {
    fifo_ptr fifo;
    int frame_size = 0;
    bool pad_last_frame = false;
    int64_t next_pts = 0;
    sample_shape shape;
};

// A cutter for what `encoder` takes: its frame size (or chunks of a few
// thousand samples when it takes any size), padded at the end if it must be.
// For an encoder whose first frame no decoder plays (WMA), it starts with a
// frame of silence.
frame_cutter make_frame_cutter(const AVCodecContext& encoder);

// Moves the buffered samples into frames of the encoder's size; at the end,
// the remainder too.
void cut_buffered_frames(frame_cutter& cutter, bool at_end, frame_queue::batch& frames);

}  // namespace audio
