#include "shell/header.hpp"
#include "shell/startup.hpp"
#include "shell/workers.hpp"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Wayland docks and task bars find the desktop entry, and so the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(CONVERTER_APP_ID));
    const int status = run_converter(logo_url());
    // The window is gone; a job still running finishes its file first.
    join_workers();
    return status;
}
