// Worker threads: a long session of jobs keeps no finished threads, and
// shutdown still waits for the one that runs.

#include "shell/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

// Threads of this process as the system counts them; nothing where the
// system does not tell.
std::optional<int> process_threads()
{
#ifdef __linux__
    const std::filesystem::path tasks = "/proc/self/task";
    if (!std::filesystem::exists(tasks)) {
        return std::nullopt;
    }
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tasks)) {
        ++count;
    }
    return count;
#else
    return std::nullopt;  // (under Wine, /proc is the Linux side's)
#endif
}

void wait_until(const std::atomic<bool>& flag)
{
    while (!flag) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(Workers, TwentyJobsInARowLeaveNoFinishedThreads)
{
    join_workers();
    const auto threads_before = process_threads();
    for (int job = 0; job < 20; ++job) {
        std::atomic<bool> done = false;
        start_worker([&done] { done = true; });
        wait_until(done);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(join_finished_workers(), 0u);
    if (threads_before) {
        EXPECT_EQ(process_threads(), threads_before);
    }
}

TEST(Workers, ShutdownWaitsForTheRunningJob)
{
    std::atomic<bool> release = false;
    std::atomic<bool> finished = false;
    start_worker([&] {
        wait_until(release);
        finished = true;
    });
    EXPECT_EQ(join_finished_workers(), 1u);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    join_workers();
    EXPECT_TRUE(finished);
    releaser.join();
}

}  // namespace
