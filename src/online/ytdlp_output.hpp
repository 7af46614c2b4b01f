#pragma once

#include "audio/extract_audio.hpp"
#include "ytdlp/ytdlp_command.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace online {

// A progress line printed through the progress template of
// make_ytdlp_command(); nothing for any other line. "NA" and empty numbers are
// absent.
std::optional<ytdlp::status_record> parse_progress_line(std::string_view line);

// A file yt-dlp has finished, with what it knows of the video.
struct downloaded_file {
    std::filesystem::path path;
    std::string title;     // empty when unknown
    std::string uploader;  // empty when unknown
    std::string upload_date;  // "YYYYMMDD" as yt-dlp gives it; empty when unknown
    std::string webpage_url;  // the page's address; empty when unknown
    std::string description;  // empty when unknown
    std::vector<audio::chapter> chapters;
    std::filesystem::path thumbnail;  // the picture yt-dlp wrote; empty when none
    double duration_seconds = 0;  // the length the site gives; 0 when unknown
};

// A "[file] {...}" line printed once a file is in its final place; nothing
// for any other line.
std::optional<downloaded_file> parse_file_line(std::string_view line);

// A "[details] {...}" line printed just before a file's download starts:
// the same as a "[file]" line, its path the name the file is downloaded
// under (yt-dlp writes "<path>.part" until it is done). Nothing for any other
// line.
std::optional<downloaded_file> parse_details_line(std::string_view line);

// True for the line printed at yt-dlp's first stage for a video when it knows
// the video is being broadcast live right now (yt-dlp then skips it).
bool is_live_stream_line(std::string_view line);

}  // namespace online
