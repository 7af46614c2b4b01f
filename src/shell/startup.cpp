#include "shell/startup.hpp"

#include "local/local_job.hpp"
#include "online/online_job.hpp"
#include "shell/dialogs.hpp"
#include "shell/form.hpp"
#include "shell/header.hpp"
#include "shell/post_to_ui.hpp"
#include "shell/theme.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

// Puts the window in the middle of its screen's free area, where the
// window system would have put it too, but known before it is shown. A
// window larger than that area (a small screen at a large scale) keeps its
// top left corner, and so its title bar, on the screen.
void centre_on_screen(QWidget& window)
{
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect free_area = screen->availableGeometry();
    QRect placed(QPoint(), window.size());
    placed.moveCenter(free_area.center());
    window.move(std::max(placed.left(), free_area.left()), std::max(placed.top(), free_area.top()));
}

// Shows the window and waits (two seconds at most) until the window system
// has mapped it, so that a box centred over it finds it in its place rather
// than where Qt guessed before the window manager had a say.
void show_and_wait_until_placed(QWidget& window)
{
    window.show();
    QWindow* const handle = window.windowHandle();
    if (handle == nullptr || handle->isExposed()) {
        return;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, handle] {
        if (handle->isExposed()) {
            loop.quit();
        }
    });
    poll.start(10);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

bool show_code_of_conduct(Form& form)
{
    return dialogs().ask_ok_cancel(form.app, code_of_conduct_title, code_of_conduct_text);
}

void wire_buttons(Form& form)
{
    QObject::connect(form.youtube_button, &QPushButton::clicked, form.app,
                     [&form] { start_youtube_conversion(form); });
    QObject::connect(form.local_button, &QPushButton::clicked, form.app,
                     [&form] { convert_local_video_to_audio(form, form.audio_format_var); });
    // Enter in the address field does what the button beside it does.
    QObject::connect(form.url_entry, &QLineEdit::returnPressed, form.app, [&form] { form.youtube_button->click(); });
}

int run_converter(const QString& header_logo_url, const std::function<void()>& after_form_shown)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    apply_dark_theme(*application);

    Form form;
    create_main_window(form);
    const std::unique_ptr<QWidget> window(form.app);  // destroyed before `form`
    attach_ui_queue(window.get());

    form.header = create_label_with_image(form.app, window_title, header_logo_url);
    if (form.header != nullptr) {
        add_row(form, form.header, 30, 0);
    }
    // The notice stands over the window, so the window is in its place first.
    centre_on_screen(*window);
    show_and_wait_until_placed(*window);

    if (!show_code_of_conduct(form)) {
        return 0;
    }

    build_form(form);
    wire_buttons(form);
    if (after_form_shown) {
        after_form_shown();
    }
    return QApplication::exec();
}
