#include "shell/feedback.hpp"

#include "shell/accessibility.hpp"
#include "shell/form.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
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
    // The end of a download is always heard; other values at the pace's rate.
    if (form.progress_pace.offer(value >= 100.0)) {
        form.held_progress->stop();
        announce_name(form.percentage_label, form.percentage_label->text());
        return;
    }
    if (!form.held_progress->isActive()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            *form.progress_pace.held_until() - form.progress_pace.now());
        form.held_progress->start(std::max(wait, std::chrono::milliseconds(0)));
    }
}

void announce_held_percentage(Form& form)
{
    if (form.progress_pace.release()) {
        announce_name(form.percentage_label, form.percentage_label->text());
    } else if (const auto due = form.progress_pace.held_until()) {
        // A timer may fire a little early on some platforms: wait the rest.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - form.progress_pace.now());
        form.held_progress->start(std::max(wait, std::chrono::milliseconds(1)));
    }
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
    // Disabling the focused control leaves the window without focus; the
    // control is remembered so that the end of the job can return it.
    // Its focus is cleared first: otherwise Qt hands the focus from one
    // control being disabled to the next, and a screen reader reads out each.
    if (QWidget* focused = form.app->focusWidget(); focused != nullptr) {
        form.focus_before_busy = focused;
        focused->clearFocus();
    }
    set_controls_enabled(form, false);
    show_and_announce(form.loading_label, busy_text);
    // Lay out and paint now: the caller may start long work or open a dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    form.app->repaint();
}

void unblock_ui(Form& form)
{
    set_controls_enabled(form, true);
    show_and_announce(form.loading_label, QString());
    // If the window is inactive (a box was just closed), the control gets
    // the focus when the window is activated again.
    if (form.focus_before_busy != nullptr && form.focus_before_busy->isEnabled()) {
        form.focus_before_busy->setFocus(Qt::OtherFocusReason);
    }
    form.focus_before_busy = nullptr;
}
