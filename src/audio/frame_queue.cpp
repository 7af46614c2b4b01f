#include "audio/frame_queue.hpp"

#include <utility>

namespace audio {

bool give_frames(frame_queue& queue, frame_queue::batch frames)
{
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return queue.abandoned || queue.batches.size() < queue.capacity; });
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
    if (queue.batches.empty()) {
        if (queue.failure) {
            std::rethrow_exception(queue.failure);
        }
        return false;
    }
    // Likewise only a giver facing a full queue waits.
    const bool was_full = queue.batches.size() >= queue.capacity;
    frames = std::move(queue.batches.front());
    queue.batches.pop_front();
    lock.unlock();
    if (was_full) {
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
