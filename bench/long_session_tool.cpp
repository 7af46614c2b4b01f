// long_session_tool JOBS VIDEO BROKEN URL BAD_URL OUTPUT_FOLDER [LONG_VIDEO]:
// one window running JOBS jobs in a row, as a user pressing its buttons
// would: local jobs on VIDEO cycling the eight formats, an online job on URL
// every fifth, every seventh a failure (BROKEN, a file that is no video, as a
// local job; BAD_URL as an online one), and, when given, LONG_VIDEO instead
// of VIDEO every eleventh job (long enough to be encoded in segments). Message boxes are counted, not shown; the
// save dialog answers OUTPUT_FOLDER/out.FORMAT, and each result is removed
// once its job has ended. After every job prints "job N KIND FORMAT RESULT
// RSS_KB THREADS FDS", the process's resident memory, threads and open files
// read from /proc. Run under an X server with HOME in a folder of its own
// (see long_session.sh).

#include "audio/audio_formats.hpp"
#include "shell/dialogs.hpp"
#include "shell/form.hpp"
#include "shell/heap_pools.hpp"
#include "shell/post_to_ui.hpp"
#include "shell/startup.hpp"
#include "shell/theme.hpp"
#include "shell/workers.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

long entries_in(const char* folder)
{
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

void remove_files_in(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::filesystem::remove_all(it->path(), error);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    bound_heap_pools();
    QApplication application(argc, argv);
    if (argc != 7 && argc != 8) {
        std::fputs("usage: long_session_tool JOBS VIDEO BROKEN URL BAD_URL OUTPUT_FOLDER [LONG_VIDEO]\n", stderr);
        return 2;
    }
    const int jobs = std::atoi(argv[1]);
    const QString video = QString::fromLocal8Bit(argv[2]);
    const QString broken = QString::fromLocal8Bit(argv[3]);
    const QString url = QString::fromLocal8Bit(argv[4]);
    const QString bad_url = QString::fromLocal8Bit(argv[5]);
    const std::filesystem::path output_folder = argv[6];
    const QString long_video = argc == 8 ? QString::fromLocal8Bit(argv[7]) : video;
    const std::filesystem::path downloads = (QDir::homePath() + QStringLiteral("/Downloads")).toStdString();

    QString source;
    QString format;
    QString result;
    dialogs().ask_ok_cancel = [](QWidget*, const QString&, const QString&) { return true; };
    dialogs().show_info = [&result](QWidget*, const QString& title, const QString&) { result = title; };
    dialogs().show_error = [&result](QWidget*, const QString& title, const QString& text) {
        result = title;
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    };
    dialogs().open_file = [&source](QWidget*, const QString&, const QString&) { return std::optional(source); };
    dialogs().save_file = [&](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional(QString::fromStdString((output_folder / ("out." + format.toStdString())).string()));
    };

    apply_dark_theme(application);
    Form form;
    create_main_window(form);
    const std::unique_ptr<QWidget> window(form.app);
    attach_ui_queue(window.get());
    build_form(form);
    wire_buttons(form);
    window->show();

    int job = 0;
    bool running = false;
    const char* kind = "";
    const auto start_next = [&] {
        ++job;
        const bool online = job % 5 == 0;
        const bool failing = job % 7 == 0;
        format = QString::fromLatin1(audio::audio_formats[static_cast<std::size_t>(job) % 8].data());
        form.audio_format_dropdown->setCurrentText(format);
        result.clear();
        running = true;
        if (online) {
            kind = "online";
            form.url_entry->setText(failing ? bad_url : url);
            form.youtube_button->click();
        } else {
            kind = "local";
            source = failing ? broken : job % 11 == 0 ? long_video : video;
            form.local_button->click();
        }
    };

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!running || !form.youtube_button->isEnabled() || !form.loading_label->text().isEmpty()) {
            return;
        }
        running = false;
        remove_files_in(output_folder);
        remove_files_in(downloads);
        std::printf("job %d %s %s %s %ld %ld %ld\n", job, kind, qPrintable(format),
                    qPrintable(result.isEmpty() ? QStringLiteral("none") : result), resident_kb(),
                    entries_in("/proc/self/task"), entries_in("/proc/self/fd"));
        std::fflush(stdout);
        if (job >= jobs) {
            QApplication::quit();
            return;
        }
        QTimer::singleShot(0, start_next);
    });
    QTimer::singleShot(500, [&] {
        start_next();
        watch.start(10);
    });
    const int status = QApplication::exec();
    join_workers();
    return status;
}
