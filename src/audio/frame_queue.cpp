/*
 * Passes batches in order from one thread to another through a mutex-guarded deque, with one
 * condition variable serving both sides. Giving blocks at capacity and taking blocks while empty;
 * finishing or abandoning sets a flag that ends the other side's wait.
 */
#include "audio/frame_queue.hpp"

#include <utility>

namespace audio {

bool give_frames(frame_queue& queue, frame_queue::batch frames)
{
    std::unique_lock lock(queue.mutex);
    if (queue.batches.size() >= queue.capacity) {
        queue.giver_waits = true;
        // The wait is on the flag, not the size: with the default limits, takes from 32 down to 17
        // leave it set, and the one that leaves 16 clears it.
        queue.changed.wait(lock, [&] { return queue.abandoned || !queue.giver_waits; });
    }
    if (queue.abandoned) {
        return false;
    }
    // Only a taker facing an empty queue waits, so only then is there one to wake.
    const bool was_empty = queue.batches.empty();
    queue.batches.push_back(std::move(frames));
    lock.unlock();
    if (was_empty) {
        queue.changed.notify_all();
    }
    return true;
}

void finish_frames(frame_queue& queue, std::exception_ptr failure)
{
    {
        const std::lock_guard lock(queue.mutex);
        queue.finished = true;
        queue.failure = std::move(failure);
    }
    queue.changed.notify_all();
}

bool take_frames(frame_queue& queue, frame_queue::batch& frames)
{
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return !queue.batches.empty() || queue.finished; });
    // Batches queued before the end come out first; the failure is kept, so a further call throws
    // it again.
    if (queue.batches.empty()) {
        if (queue.failure) {
            std::rethrow_exception(queue.failure);
        }
        return false;
    }
    frames = std::move(queue.batches.front());
    queue.batches.pop_front();
    // A giver that found the queue full sleeps until half of it is taken.
    const bool wake_giver = queue.giver_waits && queue.batches.size() <= queue.resume_at;
    if (wake_giver) {
        queue.giver_waits = false;
    }
    lock.unlock();
    if (wake_giver) {
        queue.changed.notify_all();
    }
    return true;
}

void abandon_frames(frame_queue& queue)
{
    {
        const std::lock_guard lock(queue.mutex);
        queue.abandoned = true;
    }
    queue.changed.notify_all();
}

}  // namespace audio
