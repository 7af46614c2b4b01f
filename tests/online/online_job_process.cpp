// online_job_process URL: one online job (to mp3) in a process of its own,
// without the window, so that a test can kill a converter in the middle of
// a download. It takes the yt-dlp a job takes (PATH, HOME) and writes into
// $HOME/Downloads.

#include "online/downloader.hpp"
#include "online/downloader_options.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: online_job_process URL\n", stderr);
        return 2;
    }
    try {
        online::download_audio(online::make_options("mp3", {}), argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "online_job_process: %s\n", error.what());
        return 1;
    }
    return 0;
}
