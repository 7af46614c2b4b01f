#pragma once

#include "ytdlp/downloader_options.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace online {

// Fetches `url` with yt-dlp as `settings` say, calling every progress hook
// with each status record as it comes. yt-dlp works in a folder of the job's
// own inside the output template's folder, removed when the call returns
// (working folders and temporary files that a killed copy of the program
// left in that folder are removed first, see files::remove_leftovers);
// when `settings.extract_audio` holds, each download is turned into
// `audio_format` by the audio engine (tags, chapters and the thumbnail as
// the cover, as far as the format holds them). Each
// result is moved into the output template's folder under a name made from
// the video's title that no file had before ("Title.mp3", else
// "Title (2).mp3", ...). Returns the files produced. Throws
// std::runtime_error with yt-dlp's or the engine's error text on any failure,
// except that a full disk is told by the output template's folder;
// a live broadcast is refused before anything is downloaded.
std::vector<std::filesystem::path> download_audio(const ytdlp::options& settings, const std::string& url);

}  // namespace online
