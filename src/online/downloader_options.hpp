#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace online {

// One progress report of the downloader. A byte count the downloader does
// not know is absent.
struct status_record {
    std::string status;  // "downloading", "finished", or another state
    std::optional<long long> downloaded_bytes;
    std::optional<long long> total_bytes;
};

using progress_callback = std::function<void(const status_record&)>;

// The settings of one download, all six always given.
struct options {
    std::string format_selector;
    // Keep the audio only: the download is turned into `audio_format` by the
    // program's own audio engine once yt-dlp has finished (yt-dlp's own
    // extraction knows only some of the formats the program offers).
    bool extract_audio = true;
    std::string audio_format;
    QString output_template;  // full path, in the platform's notation
    bool single_video = true;
    std::vector<progress_callback> progress_hooks;
};

// "<home>/Downloads/%(title)s.%(ext)s" with the platform's separators.
QString downloads_output_template();

// The settings the online job always uses.
options make_options(std::string audio_format, std::vector<progress_callback> progress_hooks);

// Marks of the machine-readable lines the arguments ask yt-dlp to print.
inline constexpr auto progress_mark = "[progress]";
inline constexpr auto file_mark = "[file]";
inline constexpr auto live_mark = "[live]";

// How to run yt-dlp for fetching `url` with `settings`.
struct ytdlp_command {
    // The folder of the output template. yt-dlp runs in it and is given only
    // the file name part, because it would expand "%(...)" fields and
    // environment variables ("$NAME", "%NAME%") in any folder name it is
    // given.
    QString working_directory;
    // The URL always comes last, after "--", so no text typed as a URL can be
    // taken for an option; configuration files are ignored.
    QStringList arguments;
};

ytdlp_command make_ytdlp_command(const options& settings, const std::string& url);

}  // namespace online
