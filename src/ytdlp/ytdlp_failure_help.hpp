#pragma once

#include "ytdlp/ytdlp_version.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace ytdlp {

// A yt-dlp older than this is likely to have fallen behind the video sites.
inline constexpr long long days_until_outdated = 90;

// What a failed yt-dlp run said besides its error text.
struct ytdlp_warnings {
    bool no_js_runtime = false;  // it found no JavaScript runtime it could use
};

// Whether `version` is older than days_until_outdated on `today`.
bool is_outdated(const std::optional<ytdlp_version>& version, std::chrono::sys_days today);

// The sentences that follow yt-dlp's error text in the error box, each
// starting with a space; empty when there is nothing to add. One says the
// version, its age on `today` and `advice` (as outdated_advice() gives it:
// what was or can be done about it) when the version is outdated; one says
// what to install when yt-dlp found no JavaScript runtime.
std::string failure_help(const std::string& advice, const std::optional<ytdlp_version>& version,
                         const ytdlp_warnings& warnings, std::chrono::sys_days today);

// `text` (yt-dlp's error) followed by `sentences` (as failure_help() gives
// them), with a full stop ending `text` first when it does not already end a
// sentence, so that the help does not run into yt-dlp's words. Trailing blanks
// of `text` are dropped; without sentences `text` comes back unchanged.
std::string with_sentences(std::string text, const std::string& sentences);

// The day it is now, in UTC.
std::chrono::sys_days today();

}  // namespace ytdlp
