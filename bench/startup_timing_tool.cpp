// startup_timing_tool LAUNCH_NS
//
// Runs the program's real start-up (theme, window, header with no logo
// address, the real notice box, form, event loop) and prints two figures in
// milliseconds since LAUNCH_NS (nanoseconds since the epoch, taken by the
// calling script just before starting this process):
//   notice <ms>   the notice box is on screen (exposed)
//   form <ms>     after OK is pressed, the window has painted the form
// Answers the notice itself and closes the window once the form is painted.
// Developer tool for bench/startup.sh; not part of the program.

#include "shell/startup.hpp"
#include "shell/update_schedule.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double ms_since(long long launch_ns)
{
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return static_cast<double>(now - launch_ns) / 1e6;
}

QWidget* main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == "Corvelle Converter" && !widget->inherits("QDialog")) {
            return widget;
        }
    }
    return nullptr;
}

// Reports the first paint of the window once the form exists.
struct FormPaintWatch : QObject {
    long long launch_ns = 0;
    bool reported = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!reported && event->type() == QEvent::Paint && window != nullptr &&
            !window->findChildren<QPushButton*>().isEmpty()) {
            reported = true;
            QTimer::singleShot(0, window, [this, window] {
                std::printf("form %.1f\n", ms_since(launch_ns));
                std::fflush(stdout);
                window->close();
            });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_timing_tool LAUNCH_NS\n");
        return 2;
    }
    const long long launch_ns = std::atoll(argv[1]);
    QApplication application(argc, argv);

    FormPaintWatch watch;
    watch.launch_ns = launch_ns;
    bool noticed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!noticed && box != nullptr && box->windowHandle() != nullptr && box->windowHandle()->isExposed()) {
            noticed = true;
            std::printf("notice %.1f\n", ms_since(launch_ns));
            std::fflush(stdout);
            if (QWidget* window = main_window()) {
                window->installEventFilter(&watch);
            }
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(1);
    // As main() does: the yt-dlp refresh is set up once the form is shown.
    return run_converter(QString(), start_ytdlp_refresh);
}
