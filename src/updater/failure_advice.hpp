#pragma once

#include "updater/ytdlp_updater.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <optional>
#include <string>

namespace updater {

// What the error box says about an outdated yt-dlp, `used`, that a download
// failed with, once the updater has run (`report`) and the program would now
// choose a yt-dlp of version `now` (nothing when none answered): a clause
// that follows "video sites change often: ". A newer copy installed since
// the job chose its own is named, and trying again uses it; otherwise it
// says why no newer one is there.
std::string advice_after_update(const update_report& report, const ytdlp::ytdlp_setup& used,
                                const std::optional<ytdlp::ytdlp_version>& now);

}  // namespace updater
