#pragma once

#include "ytdlp/downloader_options.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QString>
#include <QStringList>

#include <string>

namespace ytdlp {

// Marks of the machine-readable lines the arguments ask yt-dlp to print.
inline constexpr auto progress_mark = "[progress]";
inline constexpr auto file_mark = "[file]";
inline constexpr auto details_mark = "[details]";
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

// The arguments depend on the version at hand: a flag is passed only to
// versions that know it (yt-dlp stops at an unknown one), so an old yt-dlp
// gets exactly the arguments it always got.
ytdlp_command make_ytdlp_command(const options& settings, const std::string& url, const ytdlp_setup& ytdlp);

}  // namespace ytdlp
