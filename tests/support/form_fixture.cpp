/*
 * Puts up a complete themed form for tests: create_main_window() fills in form.app, `window` takes
 * ownership of it, and the UI queue and the controls are added before it is shown.
 */
#include "support/form_fixture.hpp"

#include "shell/post_to_ui.hpp"
#include "shell/theme.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FormFixture::FormFixture()
{
    apply_dark_theme(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    create_main_window(form);
    window.reset(form.app);
    attach_ui_queue(window.get());
    build_form(form);
    window->show();
}

bool is_idle(const Form& form)
{
    return form.youtube_button->isEnabled() && form.local_button->isEnabled() && form.url_entry->isEnabled() &&
           form.audio_format_dropdown->isEnabled() && form.loading_label->text().isEmpty();
}
