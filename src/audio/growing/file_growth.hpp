#pragma once

#include <chrono>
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
        std::uint64_t changes = 0;         // counts every call below
    };

    // More bytes may have been written: wakes the reader.
    void wrote();
    // The writer finished and reported the file as whole under `final_path`.
    void ended_whole(std::filesystem::path final_path);
    // The reader must give up; the file is converted again once it is whole.
    void abandon();

    news current() const;
    // Waits until something changed since `seen` (a value of news::changes)
    // or until `at_most` passed, and returns the news.
    news wait_for_change(std::uint64_t seen, std::chrono::milliseconds at_most) const;

private:
    void change(state now, std::filesystem::path final_path);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    news news_;
};

}  // namespace audio
