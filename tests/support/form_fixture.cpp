#include "support/form_fixture.hpp"

#include "shell/post_to_ui.hpp"
#include "shell/theme.hpp"

#include <QApplication>

FormFixture::FormFixture()
{
    apply_dark_theme(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    create_main_window(form);
    window.reset(form.app);
    attach_ui_queue(window.get());
    build_form(form);
    window->show();
}
