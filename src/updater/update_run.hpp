#pragma once

#include "updater/ytdlp_updater.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace updater {

// One run of the updater: what it was asked, and where its diagnostic lines
// go (the request's log, else standard output).
struct update_run {
    const update_request& request;

    void log(const std::string& line) const
    {
        if (request.log) {
            request.log(line);
        } else {
            std::cout << "yt-dlp update: " << line << std::endl;
        }
    }
};

inline update_report report(update_outcome outcome, std::string reason,
                            std::optional<ytdlp::ytdlp_version> version = {})
{
    return {outcome, std::move(reason), version};
}

}  // namespace updater
