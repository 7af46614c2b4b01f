#include "shell/startup.hpp"

#include "local/local_job.hpp"
#include "online/online_job.hpp"
#include "shell/dialogs.hpp"
#include "shell/form.hpp"
#include "shell/header.hpp"
#include "shell/post_to_ui.hpp"
#include "shell/theme.hpp"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <memory>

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
    window->show();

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
