#include "shell/header.hpp"
#include "shell/startup.hpp"
#include "shell/workers.hpp"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int status = run_converter(logo_url());
    // The window is gone; a job still running finishes its file first.
    join_workers();
    return status;
}
