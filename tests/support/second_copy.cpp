// A second copy of the program running one job on its own, for the tests of
// what copies of the program leave to one another:
//   second_copy online URL FORMAT
//       the online job, into the Downloads folder under $HOME;
//   second_copy convert INPUT OUTPUT FORMAT
//       the audio engine's conversion, as the local job runs it (INPUT may
//       be /dev/stdin, so that a test decides when the source ends).
// Prints "done" and exits with 0 when the job succeeded; else prints the
// job's error text and exits with 1.

#include "audio/extract_audio.hpp"
#include "files/path_text.hpp"
#include "online/download_audio.hpp"
#include "ytdlp/downloader_options.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "online" && argc == 4) {
            online::download_audio(ytdlp::make_options(argv[3], {}), argv[2]);
        } else if (mode == "convert" && argc == 5) {
            audio::extract_audio(files::path_from_utf8(argv[2]), files::path_from_utf8(argv[3]), argv[4]);
        } else {
            std::fputs("usage: second_copy online URL FORMAT | convert INPUT OUTPUT FORMAT\n", stderr);
            return 2;
        }
    } catch (const std::exception& error) {
        std::printf("%s\n", files::error_text(error).c_str());
        return 1;
    }
    std::puts("done");
    return 0;
}
