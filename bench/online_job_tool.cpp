// online_job_tool [--after-download] URL FORMAT: the online job's download
// and extraction without the window (see online_job.sh, which times it
// against running yt-dlp and then the ffmpeg command line by hand, and
// streamed_job.sh). Writes into $HOME/Downloads and prints the files it made.
// --after-download converts only once the download is complete, as the job
// did before it learnt to convert while downloading.

#include "online/download_audio.hpp"
#include "ytdlp/downloader_options.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const bool after_download = argc == 4 && std::string_view(argv[1]) == "--after-download";
    if (argc != 3 && !after_download) {
        std::fputs("usage: online_job_tool [--after-download] URL FORMAT\n", stderr);
        return 2;
    }
    const char* url = argv[argc - 2];
    const char* format = argv[argc - 1];
    try {
        auto settings = ytdlp::make_options(format, {[](const ytdlp::status_record&) {}});
        settings.convert_while_downloading = !after_download;
        for (const auto& file : online::download_audio(settings, url)) {
            std::printf("%s\n", file.string().c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "online_job_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
