#include "shell/feedback.hpp"

#include "shell/form.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <charconv>
#include <string_view>

QString percentage_text(double value)
{
    // to_chars is correctly rounded and independent of the user's locale. The
    // buffer holds any double in fixed notation (at most 309 integer digits).
    std::array<char, 320> digits{};
    const auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 2);
    std::string_view number(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
    if (number == "-0.00") {
        number.remove_prefix(1);
    }
    return QStringLiteral("Download Progress: %1%").arg(QString::fromLatin1(number.data(), static_cast<qsizetype>(number.size())));
}

void update_percentage(Form& form, double value)
{
    form.percentage_label->setText(percentage_text(value));
}

namespace {

void set_controls_enabled(Form& form, bool enabled)
{
    form.youtube_button->setEnabled(enabled);
    form.local_button->setEnabled(enabled);
    form.url_entry->setEnabled(enabled);
    form.audio_format_dropdown->setEnabled(enabled);
}

}  // namespace

void block_ui(Form& form)
{
    set_controls_enabled(form, false);
    form.loading_label->setText(busy_text);
    // Lay out and paint now: the caller may start long work or open a dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    form.app->repaint();
}

void unblock_ui(Form& form)
{
    set_controls_enabled(form, true);
    form.loading_label->clear();
}
