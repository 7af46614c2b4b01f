// corvelle-converter-update-downloader: the program's own updater of the
// user's yt-dlp and Deno, run from a terminal.
#include "updater/update_downloader_command.hpp"
#include "updater/release_sites.hpp"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    std::string error;
    const auto command = updater::parse_downloader_command(QCoreApplication::arguments().mid(1), error);
    if (!command) {
        std::cerr << "corvelle-converter-update-downloader: " << error << std::endl;
        return 1;
    }
    return updater::run_downloader_command(*command, updater::built_in_sites());
}
