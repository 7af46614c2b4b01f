#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace ytdlp {

// A yt-dlp version: the date of its release ("2026.10.26"), followed for
// nightly builds by a build number ("2026.10.26.123456"). Later is greater.
struct ytdlp_version {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned long long build = 0;  // 0 for a release

    auto operator<=>(const ytdlp_version&) const = default;
};

// The version in what `yt-dlp --version` printed (surrounding white space
// and later lines are ignored); nothing when that is not a version.
std::optional<ytdlp_version> parse_ytdlp_version(std::string_view text);

// "2026.10.26", or "2026.10.26.123456" for a nightly build.
std::string to_string(const ytdlp_version& version);

// Whole days from the version's release date to `today` (negative when the
// clock is behind).
long long days_old(const ytdlp_version& version, std::chrono::sys_days today);

// The first release that knows --js-runtimes and --remote-components (and
// needs a JavaScript runtime for full YouTube support).
inline constexpr ytdlp_version first_with_js_runtimes{2025, 11, 12};

// The oldest yt-dlp the updater puts in place: an older release, even one
// its key signed, is refused, so that a host replaying an old release
// cannot take the program back past what it needs (its JavaScript runtimes
// among them).
inline constexpr ytdlp_version oldest_installed_ytdlp = first_with_js_runtimes;

// The first release that takes Node.js only from version 22 on (before it,
// from version 20 on).
inline constexpr ytdlp_version first_needing_node_22{2026, 6, 9};

}  // namespace ytdlp
