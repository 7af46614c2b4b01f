/*
 * Words the clause a failed download is explained with. A newer yt-dlp that is now present takes
 * precedence over whatever the updater run reported; without one, the run's outcome picks the
 * wording.
 */
#include "updater/failure_advice.hpp"

namespace updater {

std::string advice_after_update(const update_report& report, const ytdlp::ytdlp_setup& used,
                                const std::optional<ytdlp::ytdlp_version>& now)
{
    // Both versions have to be known for this answer. With either one missing, or with equal
    // versions, the outcome below decides.
    if (now && used.version && *now > *used.version) {
        return "a newer yt-dlp, version " + ytdlp::to_string(*now) +
               ", has been installed since this download started, and trying again uses it";
    }
    switch (report.outcome) {
    case update_outcome::installed:
    case update_outcome::current:
        return "no newer yt-dlp has been released yet, so only a later release can help";
    case update_outcome::busy:
        return "another copy of the converter is fetching a newer yt-dlp: try again in a few minutes";
    case update_outcome::unreachable:
    case update_outcome::host_answer:
        return "no newer yt-dlp could be fetched because " + report.reason;
    case update_outcome::check_failed:
        return "a newer yt-dlp was not installed because " + report.reason;
    case update_outcome::still_running:
        return "a newer yt-dlp is still being fetched in the background: try again in a few minutes";
    // These two have no wording of their own and end in the general sentence, which quotes the
    // reason in brackets.
    case update_outcome::not_due:
    case update_outcome::cancelled:
        break;
    }
    return "no newer yt-dlp could be fetched (" + report.reason + ")";
}

}  // namespace updater
