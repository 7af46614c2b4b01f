#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace audio {

// What the program writing a file (yt-dlp) has said about it so far, shared
// between the thread that hears from the writer and the engine that reads the
// file while it grows.
class file_growth {
public:
    enum class state {
        growing,    // more bytes may come
        whole,      // the writer finished, and the file is now at final_path
        abandoned,  // the writer failed, or what it does cannot be read along
    };
    struct news {
        state now = state::growing;
        std::filesystem::path final_path;  // set once whole
        // Where the writer put the file once it finished writing it, before
        // it reported its end (yt-dlp may still be at work); empty until then.
        std::filesystem::path complete_path;
        std::uint64_t changes = 0;         // counts every call below
    };

    // More bytes may have been written: wakes the reader.
    void wrote();
    // The writer has written the whole file and moved it to `path`, but has
    // not finished yet: the file can be checked against what was read of it.
    void finished_writing(std::filesystem::path path);
    // The writer finished and reported the file as whole under `final_path`.
    void ended_whole(std::filesystem::path final_path);
    // The reader must give up; the file is converted again once it is whole.
    void abandon();

    news current() const;

    // For tests of a failing disk: the reader's first read that reaches
    // byte `offset` fails as the system's read would. Never set by the
    // program.
    void fail_a_read_at_for_tests(std::uint64_t offset) { fail_read_at_ = offset; }
    // True, once, when a read of `size` bytes at `offset` is that read.
    bool read_fails_for_tests(std::uint64_t offset, std::size_t size) const
    {
        std::uint64_t at = fail_read_at_.load();
        return at >= offset && at - offset < size && fail_read_at_.compare_exchange_strong(at, no_failure);
    }
    // Waits until something changed since `seen` (a value of news::changes)
    // or until `at_most` passed, and returns the news.
    news wait_for_change(std::uint64_t seen, std::chrono::milliseconds at_most) const;

private:
    void change(state now, std::filesystem::path final_path);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    news news_;
    static constexpr std::uint64_t no_failure = UINT64_MAX;
    mutable std::atomic<std::uint64_t> fail_read_at_{no_failure};
};

}  // namespace audio
