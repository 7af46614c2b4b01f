#pragma once

#include <chrono>
#include <functional>
#include <optional>

// How often a screen reader hears the progress label. yt-dlp reports many
// times a second; a listener hears the first value at once, then at most one
// value every `pause`, the latest one held back meanwhile, and the end of a
// download at once. Knows nothing of Qt, so tests drive it with a clock of
// their own.
struct ProgressPace {
    using clock = std::chrono::steady_clock;

    std::function<clock::time_point()> now = clock::now;
    std::chrono::milliseconds pause{2000};
    std::optional<clock::time_point> last_announced;
    bool holding = false;  // a value is shown that has not been announced yet

    // A new value is on screen. True: announce it now. False: it is held
    // until held_until(); a newer value replaces it meanwhile.
    bool offer(bool final);

    // When the held value is due, or nothing when no value is held.
    std::optional<clock::time_point> held_until() const;

    // The held value's time may have come: true when it is to be announced now.
    bool release();
};
