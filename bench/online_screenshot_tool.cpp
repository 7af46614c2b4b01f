// online_screenshot_tool URL FORMAT PNG: shows the program's window (dark
// theme, whole form, no header), starts the online job on URL as a press of
// "Convert YouTube to Audio" would, and once the progress label is between
// 20% and 90% saves a picture of the X screen with ImageMagick's `import`.
// Message boxes are printed instead of shown. Run under an X server (see
// online_screenshot.sh).

#include "shell/dialogs.hpp"
#include "shell/form.hpp"
#include "shell/post_to_ui.hpp"
#include "shell/startup.hpp"
#include "shell/theme.hpp"
#include "shell/workers.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("usage: online_screenshot_tool URL FORMAT PNG\n", stderr);
        return 2;
    }
    const QString png = QString::fromLocal8Bit(argv[3]);
    auto print_box = [](QWidget*, const QString& title, const QString& text) {
        std::printf("%s: %s\n", qPrintable(title), qPrintable(text));
    };
    dialogs().show_info = print_box;
    dialogs().show_error = print_box;

    apply_dark_theme(application);
    Form form;
    create_main_window(form);
    const std::unique_ptr<QWidget> window(form.app);
    attach_ui_queue(window.get());
    build_form(form);
    wire_buttons(form);
    window->move(0, 0);
    window->show();

    form.url_entry->setText(QString::fromLocal8Bit(argv[1]));
    form.audio_format_dropdown->setCurrentText(QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(500, form.youtube_button, &QPushButton::click);

    bool taken = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        static const QRegularExpression percentage(QStringLiteral("([0-9.]+)%"));
        const auto match = percentage.match(form.percentage_label->text());
        const double value = match.hasMatch() ? match.captured(1).toDouble() : 0;
        if (!taken && value >= 20 && value <= 90) {
            taken = true;
            QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), png});
            std::printf("screenshot at %s: %s\n", qPrintable(png), qPrintable(form.percentage_label->text()));
        }
        if (form.youtube_button->isEnabled() && form.loading_label->text().isEmpty()) {
            QApplication::quit();
        }
    });
    QTimer::singleShot(1000, [&watch] { watch.start(20); });
    const int status = QApplication::exec();
    join_workers();
    return taken ? status : 1;
}
