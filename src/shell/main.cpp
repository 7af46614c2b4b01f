#include "shell/header.hpp"
#include "shell/heap_pools.hpp"
#include "shell/startup.hpp"
#include "shell/workers.hpp"
#include "shell/update_schedule.hpp"

#include <QApplication>

int main(int argc, char* argv[])
{
    bound_heap_pools();
    QApplication application(argc, argv);
    // Wayland docks and task bars find the desktop entry, and so the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(CONVERTER_APP_ID));
    const int status = run_converter(logo_url(), start_ytdlp_refresh);
    // The window is gone: a yt-dlp update stops at once, a job still running
    // finishes its file first.
    stop_ytdlp_refresh();
    join_workers();
    return status;
}
