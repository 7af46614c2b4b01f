#pragma once

#include "audio/ffmpeg_handles.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace audio {

// Hands batches of frames from the decoding thread to the encoding thread.
// Bounded, so that a decoder running ahead of a slow encoder waits instead
// of piling up audio in memory. The decoder is the quicker side, so the queue
// is mostly full: a giver that found it full sleeps until the taker has
// emptied it down to `resume_at`, rather than being woken for every batch
// taken (a wake-up per batch cost more system time than the encoding's
// whole output).
struct frame_queue {
    using batch = std::vector<frame_ptr>;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<batch> batches;
    std::size_t capacity = 32;      // batches
    std::size_t resume_at = 16;     // a full queue takes batches again at this many
    bool giver_waits = false;       // the giver sleeps until the queue is down to resume_at
    bool finished = false;          // no more batches will come
    bool abandoned = false;         // the taker has stopped taking
    std::exception_ptr failure;     // why the giver stopped early, if it did
};

// Waits for room, then queues `frames`. False when the taker has abandoned
// the queue: the giver should stop.
bool give_frames(frame_queue& queue, frame_queue::batch frames);

// Marks the end of the batches; `failure` (may be null) reaches the taker.
void finish_frames(frame_queue& queue, std::exception_ptr failure);

// Waits for the next batch. False at the end; rethrows the giver's failure.
bool take_frames(frame_queue& queue, frame_queue::batch& frames);

// The taker stops taking: a waiting giver is released.
void abandon_frames(frame_queue& queue);

}  // namespace audio
