#include "online/downloader.hpp"

#include "audio/extract_audio.hpp"
#include "online/ytdlp_output.hpp"
#include "online/ytdlp_process.hpp"

#include <QDir>

#include <stdexcept>
#include <string_view>
#include <system_error>

namespace online {

namespace {

std::vector<downloaded_file> run_download(const options& settings, const std::string& url)
{
    const auto ytdlp = choose_ytdlp();
    const auto command = make_ytdlp_command(settings, url, ytdlp);
    if (!QDir().mkpath(command.working_directory)) {
        throw std::runtime_error("the folder " + command.working_directory.toStdString() + " could not be created");
    }
    std::vector<downloaded_file> files;
    run_ytdlp(ytdlp, command, [&](const std::string& line) {
        if (const auto record = parse_progress_line(line)) {
            for (const auto& hook : settings.progress_hooks) {
                hook(*record);
            }
        } else if (auto file = parse_file_line(line)) {
            files.push_back(std::move(*file));
        }
    });
    if (files.empty()) {
        // Exit status 0 without a file, e.g. a playlist without entries: no
        // audio to hand to the user, so no success either.
        throw std::runtime_error("yt-dlp finished without downloading any file from " + url);
    }
    return files;
}

audio::tag_map tags_of(const downloaded_file& file)
{
    audio::tag_map tags;
    if (!file.title.empty()) {
        tags["title"] = file.title;
    }
    if (!file.uploader.empty()) {
        tags["artist"] = file.uploader;
    }
    return tags;
}

// A name beside `path` that no file has yet, for moving a download aside.
std::filesystem::path free_sibling(const std::filesystem::path& path)
{
    for (int n = 1;; ++n) {
        auto candidate = path;
        candidate.replace_extension(".download" + std::to_string(n));
        candidate += path.extension();
        if (!std::filesystem::exists(candidate)) {
            return candidate;
        }
    }
}

// Writes the audio of `file` as `<same name>.<format>` and removes the
// download once that file is complete. When the download already has that
// name it is moved aside first and put back if the extraction fails.
std::filesystem::path extract(const downloaded_file& file, std::string_view audio_format)
{
    auto output = file.path;
    output.replace_extension("." + std::string(audio_format));
    auto input = file.path;
    // Also true where the two names differ only in case on a file system
    // that ignores case: removing the "download" would remove the result.
    const bool same_name = std::filesystem::exists(output) && std::filesystem::equivalent(input, output);
    if (same_name) {
        input = free_sibling(file.path);
        std::filesystem::rename(file.path, input);
    }
    try {
        audio::extract_audio(input, output, audio_format, tags_of(file));
    } catch (...) {
        if (same_name) {
            std::error_code ignored;
            std::filesystem::rename(input, file.path, ignored);
        }
        throw;
    }
    std::error_code ignored;  // a download left behind does not undo the result
    std::filesystem::remove(input, ignored);
    return output;
}

}  // namespace

std::vector<std::filesystem::path> download_audio(const options& settings, const std::string& url)
{
    const auto files = run_download(settings, url);
    std::vector<std::filesystem::path> results;
    for (const auto& file : files) {
        results.push_back(settings.extract_audio ? extract(file, settings.audio_format) : file.path);
    }
    return results;
}

}  // namespace online
