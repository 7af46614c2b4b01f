// The whole program as a user starts it (theme, header, real notice, form,
// real message boxes, event loop), with the logo's address taken from the
// command line so that a test can serve it from 127.0.0.1. The accessibility
// check (screen_reader_check.py) drives it over AT-SPI.
//
// Usage: screen_reader_app LOGO_URL

#include "shell/startup.hpp"
#include "shell/workers.hpp"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: screen_reader_app LOGO_URL\n", stderr);
        return 2;
    }
    const int status = run_converter(QString::fromLocal8Bit(argv[1]));
    join_workers();
    return status;
}
