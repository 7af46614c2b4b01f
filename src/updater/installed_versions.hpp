#pragma once

#include "updater/update_run.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

// The versions a new release is weighed against.
namespace updater {

// The version of the yt-dlp at `program`: its version resource for a
// Windows program, what it prints otherwise (run with a time limit).
std::optional<ytdlp::ytdlp_version> version_of(const std::filesystem::path& program, target_platform target,
                                               std::chrono::milliseconds limit);

// The newest yt-dlp a release must beat: every copy the program would
// choose from, and the folder's own; each one found is logged.
std::optional<ytdlp::ytdlp_version> newest_found(const update_run& run);

}  // namespace updater
