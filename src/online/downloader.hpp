#pragma once

#include "online/downloader_options.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace online {

// Fetches `url` with yt-dlp as `settings` say, calling every progress hook
// with each status record as it comes, and, when `settings.extract_audio`
// holds, turns each downloaded file into `<same name>.<audio_format>` with
// the audio engine (title and uploader as tags), removing the download
// afterwards. Returns the files produced. Throws std::runtime_error with
// yt-dlp's or the engine's error text on any failure.
std::vector<std::filesystem::path> download_audio(const options& settings, const std::string& url);

}  // namespace online
