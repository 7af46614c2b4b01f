#pragma once

#include "audio/extract_audio.hpp"
#include "audio/growing/file_growth.hpp"
#include "ytdlp/downloader_options.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace online {

// The audio engine converting a download while yt-dlp still writes it, on a
// thread of its own, so that the job takes about as long as the longer of the
// two instead of their sum. It is only a way to be quicker: whenever its
// reading cannot be trusted (yt-dlp abandons the file, starts it again,
// rewrites it in a fix-up, or finishes another file; a container that cannot
// be read before it is complete; any failure of the engine), it gives up
// quietly and the job converts the finished file as it always did.
class streamed_conversion {
public:
    // Starts converting `download` (in the job's working folder; yt-dlp
    // writes it as "<download>.part" until it is done) into `output`.
    // `expected_seconds`: the length yt-dlp reported, 0 when unknown.
    streamed_conversion(std::filesystem::path download, std::filesystem::path output, std::string audio_format,
                        audio::media_details details, double expected_seconds = 0);
    // Gives up and waits for the engine, whose unfinished file goes with it.
    ~streamed_conversion();
    streamed_conversion(const streamed_conversion&) = delete;
    streamed_conversion& operator=(const streamed_conversion&) = delete;

    // A progress record of yt-dlp's: wakes the engine, tells it when the
    // download is complete (so that the whole file is checked at once), and
    // gives up when the download went back (started again) or a second one
    // began.
    void note_progress(const ytdlp::status_record& record);
    // Gives up: the download turned out to be something else.
    void abandon();
    // yt-dlp exited with success and reported `final_path` as the file.
    // Waits for the engine; true when `output` was written from exactly
    // that file, read to its end.
    bool finish(const std::filesystem::path& final_path);

    const std::filesystem::path& download() const { return download_; }
    const std::filesystem::path& output() const { return output_; }

private:
    std::filesystem::path download_;
    std::filesystem::path output_;
    std::shared_ptr<audio::file_growth> growth_ = std::make_shared<audio::file_growth>();
    long long downloaded_ = 0;  // the last byte count yt-dlp reported
    bool download_finished_ = false;
    bool written_ = false;  // set by the thread before it ends
    std::thread engine_;
};

}  // namespace online
