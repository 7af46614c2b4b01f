/*
 * Spaces announcements by the time of the last one: offer() announces or marks the value as held,
 * held_until() says when to call release(), and release() lets it out once.
 */
#include "shell/progress_pace.hpp"

namespace {

bool may_speak(const ProgressPace& pace, ProgressPace::clock::time_point at)
{
    return !pace.last_announced || at - *pace.last_announced >= pace.pause;
}

}  // namespace

bool ProgressPace::offer(bool final)
{
    const auto at = now();
    if (final || may_speak(*this, at)) {
        last_announced = at;
        holding = false;
        return true;
    }
    holding = true;
    return false;
}

std::optional<ProgressPace::clock::time_point> ProgressPace::held_until() const
{
    if (!holding) {
        return std::nullopt;
    }
    // Announced at 10 s with a pause of 2 s, a value held at 11 s is due at 12 s.
    return last_announced ? *last_announced + pause : now();
}

bool ProgressPace::release()
{
    const auto at = now();
    if (!holding || !may_speak(*this, at)) {
        return false;
    }
    last_announced = at;
    holding = false;
    return true;
}
