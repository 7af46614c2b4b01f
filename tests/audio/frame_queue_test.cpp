// The hand-over from the decoding thread to the encoder: every batch arrives,
// in order, however the two sides' speeds compare, and neither side is left
// waiting when the other stops.

#include "audio/frame_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Drives the queue from both ends with batches of one frame each, whose pts is the batch's number,
// so loss or reordering shows in the numbers taken. The first two tests give from a second thread
// and take on the test's own; the last does both in turn on one thread. A giver ends with
// finish_frames, which may carry an exception, while a taker that stops early calls
// abandon_frames.
audio::frame_queue::batch batch_numbered(std::int64_t number)
{
    audio::frame_queue::batch frames;
    frames.push_back(audio::make_frame());
    frames.back()->pts = number;
    return frames;
}

struct Speeds {
    const char* name;
    std::chrono::microseconds giver_pause;
    std::chrono::microseconds taker_pause;
};

void PrintTo(const Speeds& s, std::ostream* out)
{
    *out << s.name;
}

class frame_handover : public testing::TestWithParam<Speeds> {};

TEST_P(frame_handover, delivers_every_batch_in_order)
{
    audio::frame_queue queue;
    // Far below the 200 batches given, so the queue cannot simply hold them all when the giver is
    // quicker.
    queue.capacity = 4;
    queue.resume_at = 2;
    constexpr std::int64_t batches = 200;
    std::thread giver([&] {
        for (std::int64_t i = 0; i < batches; ++i) {
            ASSERT_TRUE(audio::give_frames(queue, batch_numbered(i)));
            std::this_thread::sleep_for(GetParam().giver_pause);
        }
        // A null exception marks a normal end; the taking loop below leaves only once take_frames
        // returns false.
        audio::finish_frames(queue, nullptr);
    });
    std::vector<std::int64_t> taken;
    audio::frame_queue::batch frames;
    while (audio::take_frames(queue, frames)) {
        taken.push_back(frames.front()->pts);
        std::this_thread::sleep_for(GetParam().taker_pause);
    }
    giver.join();
    // Checked first, and fatal, so the indexing below stays in range.
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(batches));
    for (std::int64_t i = 0; i < batches; ++i) {
        ASSERT_EQ(taken[static_cast<std::size_t>(i)], i);
    }
}

// A pause of 200 microseconds over 200 batches makes the slower side take at least 40 ms.
INSTANTIATE_TEST_SUITE_P(speeds, frame_handover,
                         testing::Values(Speeds{"decoder_quicker", std::chrono::microseconds(0),
                                                std::chrono::microseconds(200)},
                                         Speeds{"encoder_quicker", std::chrono::microseconds(200),
                                                std::chrono::microseconds(0)},
                                         Speeds{"both_at_once", std::chrono::microseconds(0),
                                                std::chrono::microseconds(0)}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(frame_handover, a_giver_waiting_on_a_full_queue_is_released_when_the_taker_stops)
{
    audio::frame_queue queue;
    queue.capacity = 2;
    queue.resume_at = 1;
    // Shared without a lock: the giver's thread alone touches it until join, after which the test
    // reads it.
    bool given = true;
    std::thread giver([&] {
        // Unbounded, so only a refused batch ends this thread.
        for (std::int64_t i = 0; given; ++i) {
            given = audio::give_frames(queue, batch_numbered(i));
        }
    });
    audio::frame_queue::batch frames;
    ASSERT_TRUE(audio::take_frames(queue, frames));  // the giver now waits for room
    // Time for the giver to fill the queue and block; abandoning at once might never meet a
    // waiting giver.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    audio::abandon_frames(queue);
    giver.join();
    EXPECT_FALSE(given);
}

TEST(frame_handover, the_givers_failure_reaches_the_taker_after_the_batches_before_it)
{
    audio::frame_queue queue;
    ASSERT_TRUE(audio::give_frames(queue, batch_numbered(0)));
    audio::finish_frames(queue, std::make_exception_ptr(std::runtime_error("decoding failed")));
    audio::frame_queue::batch frames;
    // The failure is already recorded here, yet the earlier batch must still come out first.
    ASSERT_TRUE(audio::take_frames(queue, frames));
    EXPECT_THROW(audio::take_frames(queue, frames), std::runtime_error);
}

}  // namespace
