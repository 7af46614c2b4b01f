/*
 * Keeps the news of a file's writing under one mutex and hands out copies of it. Each report
 * raises a counter and wakes the waiters, who pass in the count they last saw.
 */
#include "audio/growing/file_growth.hpp"

#include <utility>

namespace audio {

void file_growth::change(state now, std::filesystem::path final_path)
{
    {
        const std::lock_guard lock(mutex_);
        // The first verdict stands: a late "wrote" never takes back an end.
        if (news_.now == state::growing) {
            news_.now = now;
            news_.final_path = std::move(final_path);
        }
        ++news_.changes;
    }
    changed_.notify_all();
}

void file_growth::wrote()
{
    // While growing, this stores the same state and an empty path again, so only the count moves.
    change(state::growing, {});
}

void file_growth::finished_writing(std::filesystem::path path)
{
    {
        const std::lock_guard lock(mutex_);
        if (news_.now == state::growing && news_.complete_path.empty()) {
            news_.complete_path = std::move(path);
        }
        ++news_.changes;
    }
    changed_.notify_all();
}

void file_growth::ended_whole(std::filesystem::path final_path)
{
    change(state::whole, std::move(final_path));
}

void file_growth::abandon()
{
    change(state::abandoned, {});
}

file_growth::news file_growth::current() const
{
    const std::lock_guard lock(mutex_);
    return news_;
}

file_growth::news file_growth::wait_for_change(std::uint64_t seen, std::chrono::milliseconds at_most) const
{
    std::unique_lock lock(mutex_);
    // A report made since the caller's copy already differs from `seen`, so the wait ends at once;
    // after a timeout the count still equals it.
    changed_.wait_for(lock, at_most, [&] { return news_.changes != seen; });
    return news_;
}

}  // namespace audio
