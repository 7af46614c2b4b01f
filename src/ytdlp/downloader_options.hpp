#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ytdlp {

// One progress report of the downloader. A byte count the downloader does
// not know is absent.
struct status_record {
    std::string status;  // "downloading", "finished", or another state
    std::optional<long long> downloaded_bytes;
    std::optional<long long> total_bytes;
};

using progress_callback = std::function<void(const status_record&)>;

// The settings of one download, all seven always given.
struct options {
    std::string format_selector;
    // Keep the audio only: the download is turned into `audio_format` by the
    // program's own audio engine once yt-dlp has finished (yt-dlp's own
    // extraction knows only some of the formats the program offers).
    bool extract_audio = true;
    std::string audio_format;
    // With extract_audio: the engine converts the download while yt-dlp
    // writes it, and converts the finished file as before whenever that
    // reading cannot be trusted (see streamed_conversion.hpp).
    bool convert_while_downloading = false;
    QString output_template;  // full path, in the platform's notation
    bool single_video = true;
    std::vector<progress_callback> progress_hooks;
};

// "<home>/Downloads/%(title)s.%(ext)s" with the platform's separators.
QString downloads_output_template();

// The settings the online job always uses.
options make_options(std::string audio_format, std::vector<progress_callback> progress_hooks);

}  // namespace ytdlp
