#include "online/download_audio.hpp"

#include "audio/extract_audio.hpp"
#include "files/disk_full.hpp"
#include "files/leftovers.hpp"
#include "files/path_text.hpp"
#include "files/qstring_paths.hpp"
#include "files/working_folder.hpp"
#include "online/file_errors.hpp"
#include "online/file_names.hpp"
#include "online/free_name.hpp"
#include "online/streamed_conversion.hpp"
#include "online/ytdlp_output.hpp"
#include "ytdlp/ytdlp_process.hpp"

#include <QDir>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace online {

namespace {

constexpr auto live_stream_text =
    "this video is a live stream, and a live stream cannot be converted while it is being broadcast; "
    "try again once it has ended";

// Longest description written into the file, in bytes.
constexpr std::size_t longest_description = 4000;
// A thumbnail larger than this is no picture worth a cover.
constexpr std::uintmax_t largest_thumbnail = 16 << 20;

// "20230415" as "2023-04-15"; anything else as it came.
std::string date_tag(const std::string& upload_date)
{
    const bool digits = upload_date.size() == 8 &&
                        std::all_of(upload_date.begin(), upload_date.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? upload_date.substr(0, 4) + "-" + upload_date.substr(4, 2) + "-" + upload_date.substr(6, 2)
                  : upload_date;
}

// The thumbnail yt-dlp wrote into the job's folder; nothing for a missing,
// outside or oversized file, which only costs the cover.
audio::cover_picture read_thumbnail(const std::filesystem::path& reported, const std::filesystem::path& folder)
{
    std::error_code error;
    const auto file = folder / reported.filename();
    if (reported.filename().empty() || !std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) > largest_thumbnail || error) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {std::move(bytes), ""};
}

audio::media_details details_of(const downloaded_file& file, const std::filesystem::path& folder)
{
    audio::media_details details;
    auto& tags = details.tags;
    const auto set = [&tags](const char* key, const std::string& value) {
        if (!value.empty()) {
            tags[key] = value;
        }
    };
    set("title", file.title);
    set("artist", file.uploader);
    set("date", date_tag(file.upload_date));
    // The page's address as the comment, and as the podcast URL that
    // players of feeds read.
    set("comment", file.webpage_url);
    set("purl", file.webpage_url);
    set("description", files::cut_utf8(file.description, longest_description));
    details.chapters = file.chapters;
    if (!file.thumbnail.empty()) {
        details.cover = read_thumbnail(file.thumbnail, folder);
    }
    return details;
}

// The download's own name when yt-dlp did not report a title.
std::string title_of(const downloaded_file& file)
{
    if (!file.title.empty()) {
        return file.title;
    }
    const auto stem = file.path.stem().u8string();
    return std::string(stem.begin(), stem.end());
}

// Where the audio of `download` is written before it is moved into place.
std::filesystem::path audio_path_for(const std::filesystem::path& download, const ytdlp::options& settings)
{
    auto finished = download;
    finished.replace_filename(download.stem().native() + files::to_path(QStringLiteral("-audio.")).native() +
                              files::to_path(QString::fromStdString(settings.audio_format)).native());
    return finished;
}

// Starts converting the download that `details` announces while it arrives;
// a second download in the same run (a playlist, formats to be merged) is
// left to the conversion of finished files.
void start_streamed(std::optional<streamed_conversion>& streamed, const downloaded_file& details,
                    const ytdlp::options& settings, const std::filesystem::path& folder)
{
    if (!settings.extract_audio || !settings.convert_while_downloading) {
        return;
    }
    if (streamed) {
        streamed->abandon();
        return;
    }
    // Only what yt-dlp writes into the job's own folder is ever read.
    const auto download = folder / details.path.filename();
    if (details.path.filename().empty()) {
        return;
    }
    streamed.emplace(download, audio_path_for(download, settings), settings.audio_format,
                     details_of(details, folder), details.duration_seconds);
}

// yt-dlp writes into `folder` only, under short numbered names that have
// nothing to do with the title. `streamed` gets the conversion that ran
// while yt-dlp downloaded, if one did.
std::vector<downloaded_file> run_download(const ytdlp::options& settings, const std::string& url,
                                          const std::filesystem::path& folder,
                                          std::optional<streamed_conversion>& streamed)
{
    const auto program = ytdlp::choose_ytdlp();
    ytdlp::options in_folder = settings;
    in_folder.output_template = QDir::toNativeSeparators(files::to_qstring(folder / "%(autonumber)s.%(ext)s"));
    const auto command = ytdlp::make_ytdlp_command(in_folder, url, program);
    std::vector<downloaded_file> files;
    ytdlp::run_ytdlp(program, command, [&](const std::string& line) {
        if (const auto record = parse_progress_line(line)) {
            if (streamed) {
                streamed->note_progress(*record);
            }
            for (const auto& hook : settings.progress_hooks) {
                hook(*record);
            }
        } else if (auto file = parse_file_line(line)) {
            files.push_back(std::move(*file));
        } else if (const auto details = parse_details_line(line)) {
            start_streamed(streamed, *details, settings, folder);
        } else if (is_live_stream_line(line)) {
            throw std::runtime_error(live_stream_text);  // stops yt-dlp before it downloads
        }
    });
    if (files.empty()) {
        // Exit status 0 without a file, e.g. a playlist without entries: no
        // audio to hand to the user, so no success either.
        throw std::runtime_error("yt-dlp finished without downloading any file from " + url);
    }
    return files;
}

// True when the streamed conversion wrote the audio of `download`, which
// yt-dlp reported as its only file, finished and whole.
bool streamed_audio_written(std::optional<streamed_conversion>& streamed, const std::vector<downloaded_file>& files,
                            const std::filesystem::path& folder)
{
    if (!streamed) {
        return false;
    }
    if (files.size() != 1) {
        streamed->abandon();
        return false;
    }
    return streamed->finish(folder / files.front().path.filename());
}

// Writes the audio of `download` (inside the working folder) beside it, then
// moves the result into `destination_folder` under a free name made from the
// title. `already_written`: the streamed conversion wrote the audio.
std::filesystem::path extract(const downloaded_file& file, const std::filesystem::path& download,
                              const ytdlp::options& settings, const std::filesystem::path& destination_folder,
                              bool already_written)
{
    auto finished = download;
    if (already_written) {
        finished = audio_path_for(download, settings);
    } else if (settings.extract_audio) {
        finished = audio_path_for(download, settings);
        audio::extract_audio(download, finished, settings.audio_format, details_of(file, download.parent_path()),
                             audio::extract_options{});
    }
    auto extension = finished.extension().u8string();
    extension.erase(0, 1);
    const auto destination = claim_free_name(destination_folder, stem_from_title(title_of(file)),
                                             std::string(extension.begin(), extension.end()));
    move_onto_claimed_name(finished, destination);
    return destination;
}

std::vector<std::filesystem::path> download_into(const ytdlp::options& settings, const std::string& url,
                                                 const std::filesystem::path& destination_folder)
{
    std::error_code error;
    std::filesystem::create_directories(destination_folder, error);
    if (error) {
        throw_file_error("cannot create the folder", destination_folder, error);
    }
    // What a copy of the program that was killed left here.
    files::remove_leftovers(destination_folder);
    const files::working_folder work(destination_folder, error);
    if (!work) {
        throw_file_error("cannot create a working folder in", destination_folder, error);
    }
    // Declared after the folder, so that its engine has stopped before the
    // folder is removed.
    std::optional<streamed_conversion> streamed;
    const auto files = run_download(settings, url, work.path(), streamed);
    const bool streamed_written = streamed_audio_written(streamed, files, work.path());
    std::vector<std::filesystem::path> results;
    for (const auto& file : files) {
        // Only what yt-dlp wrote into the job's own folder is ever read.
        const auto download = work.path() / file.path.filename();
        if (file.path.filename().empty() || !std::filesystem::is_regular_file(download, error)) {
            throw std::runtime_error("yt-dlp reported a file that is not in the job's working folder: " +
                                     files::utf8_text(file.path));
        }
        results.push_back(extract(file, download, settings, destination_folder,
                                  streamed_written && download == streamed->download()));
    }
    return results;
}

}  // namespace

std::vector<std::filesystem::path> download_audio(const ytdlp::options& settings, const std::string& url)
{
    const auto destination_folder = files::to_path(QDir::fromNativeSeparators(settings.output_template)).parent_path();
    try {
        return download_into(settings, url, destination_folder);
    } catch (const files::disk_full&) {
        // The file that did not fit may be one of the job's hidden working
        // files: the user is told of the folder they know.
        throw std::runtime_error("the disk holding the folder \"" + files::utf8_text(destination_folder) +
                                 "\" is full; make room on it and try again");
    }
}

}  // namespace online
