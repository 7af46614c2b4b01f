#pragma once

#include "ytdlp/ytdlp_version.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ytdlp {

// A yt-dlp older than this is likely to have fallen behind the video sites.
inline constexpr long long days_until_outdated = 90;

// What a failed yt-dlp run said besides its error text.
struct ytdlp_warnings {
    bool no_js_runtime = false;  // it found no JavaScript runtime it could use
};

// The common causes of a failed download that the user can act on, told
// apart by what does not change between yt-dlp's releases: the system's error
// numbers that Python puts in brackets ("[Errno 111]", "[WinError 10061]"),
// the status of an HTTP error ("HTTP Error 404:"), Python's "timed out", and
// the options that yt-dlp names after its sign-in and country errors.
enum class failure_cause {
    other,
    no_connection,    // no network, or the host's name not found
    refused,          // the host turned the connection away
    page_not_found,   // HTTP 404 or 410
    stopped_sending,  // the host stopped answering: a time-out, or a reset
    sign_in,          // the site shows the video only to a signed-in user
    not_in_country,   // the video is not available in the user's country
};

// The cause of a failure from yt-dlp's last "ERROR:" line and the lines it
// wrote after it (the rest of a message of several lines).
failure_cause cause_of(const std::string& error_line, const std::vector<std::string>& lines_after);

// The plain sentence for `cause`, starting with a space; empty for other.
std::string cause_sentence(failure_cause cause);

// Whether the yt-dlp in use (its age, a missing JavaScript runtime) can be
// behind a failure with `cause`: not for the network, a missing page or the
// user's country.
bool ytdlp_can_cause(failure_cause cause);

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
