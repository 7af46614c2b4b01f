// online_job_tool URL FORMAT: the online job's download and extraction
// without the window (see online_job.sh, which times it against running
// yt-dlp and then the ffmpeg command line by hand). Writes into
// $HOME/Downloads and prints the files it made.

#include "online/downloader.hpp"
#include "online/downloader_options.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: online_job_tool URL FORMAT\n", stderr);
        return 2;
    }
    try {
        const auto settings = online::make_options(argv[2], {[](const online::status_record&) {}});
        for (const auto& file : online::download_audio(settings, argv[1])) {
            std::printf("%s\n", file.string().c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "online_job_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
