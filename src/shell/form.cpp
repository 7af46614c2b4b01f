#include "shell/form.hpp"

#include "audio/audio_formats.hpp"
#include "shell/accessibility.hpp"
#include "shell/feedback.hpp"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int control_height = 28;

QFont arial(int pixel_size)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixel_size);
    return font;
}

// A label spans the column and centres its text, so that changing the text
// never moves the rows below it.
QLabel* make_label(Form& form, const QString& text, int pixel_size)
{
    auto* label = new QLabel(text, form.app);
    label->setFont(arial(pixel_size));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(label->fontMetrics().height());
    return label;
}

QPushButton* make_button(Form& form, const QString& text)
{
    auto* button = new QPushButton(text, form.app);
    button->setFixedSize(200, control_height);
    button->setCursor(Qt::PointingHandCursor);
    // Enter and the keypad's Enter press the focused button, as Space does
    // and as Windows users expect; outside a dialog Qt leaves this off.
    button->setAutoDefault(true);
    return button;
}

}  // namespace

void create_main_window(Form& form)
{
    present_main_window_as_window();  // before the window's interface is first asked for
    form.app = new QWidget;
    form.app->setObjectName(QStringLiteral("app"));
    form.app->setWindowTitle(window_title);
    form.app->setFixedSize(window_width, window_height);
    form.rows = new QVBoxLayout(form.app);
    form.rows->setContentsMargins(0, 0, 0, 0);
    form.rows->setSpacing(0);
    form.rows->addStretch(1);  // rows are stacked from the top, above this
}

void add_row(Form& form, QWidget* row, int above, int below)
{
    const int at = form.rows->count() - 1;  // before the closing stretch
    form.rows->insertSpacing(at, above);
    if (qobject_cast<QLabel*>(row) != nullptr) {
        form.rows->insertWidget(at + 1, row);
    } else {
        form.rows->insertWidget(at + 1, row, 0, Qt::AlignHCenter);
    }
    form.rows->insertSpacing(at + 2, below);
}

void build_form(Form& form)
{
    form.percentage_label = make_label(form, QStringLiteral("Download Progress: 0%"), 16);
    // The name is what screen readers hear; it follows the text at the pace
    // of form.progress_pace (see update_percentage).
    form.percentage_label->setAccessibleName(form.percentage_label->text());
    form.held_progress = new QTimer(form.percentage_label);
    form.held_progress->setSingleShot(true);
    QObject::connect(form.held_progress, &QTimer::timeout, form.percentage_label,
                     [&form] { announce_held_percentage(form); });
    add_row(form, form.percentage_label, 20, 10);

    form.loading_label = make_label(form, QString(), 14);
    add_row(form, form.loading_label, 20, 10);

    form.url_label = make_label(form, QStringLiteral("Enter YouTube URL:"), 16);
    add_row(form, form.url_label, 20, 5);

    form.url_entry = new QLineEdit(form.app);
    form.url_label->setBuddy(form.url_entry);  // the label names the entry
    form.url_entry->setFixedSize(300, control_height);
    add_row(form, form.url_entry, 0, 20);

    form.format_label = make_label(form, QStringLiteral("Select Audio Format:"), 16);
    add_row(form, form.format_label, 20, 5);

    form.audio_format_var = QString::fromLatin1(audio::default_audio_format.data(),
                                                static_cast<qsizetype>(audio::default_audio_format.size()));
    form.audio_format_dropdown = new QComboBox(form.app);
    // On Linux a combo box's accessible name is its current entry and the
    // buddy's "labelled by" relation names it; on Windows the buddy gives
    // the name.
    form.format_label->setBuddy(form.audio_format_dropdown);
    for (const auto identifier : audio::audio_formats) {
        form.audio_format_dropdown->addItem(
            QString::fromLatin1(identifier.data(), static_cast<qsizetype>(identifier.size())));
    }
    form.audio_format_dropdown->setCurrentText(form.audio_format_var);
    form.audio_format_dropdown->setFixedSize(100, control_height);
    form.audio_format_dropdown->setCursor(Qt::PointingHandCursor);
    QObject::connect(form.audio_format_dropdown, &QComboBox::currentTextChanged, form.app,
                     [&form](const QString& text) { form.audio_format_var = text; });
    add_row(form, form.audio_format_dropdown, 0, 20);

    form.youtube_button = make_button(form, QStringLiteral("Convert YouTube to Audio"));
    add_row(form, form.youtube_button, 0, 20);

    form.local_button = make_button(form, QStringLiteral("Convert Local Video to Audio"));
    add_row(form, form.local_button, 0, 20);

    // Tab follows the rows from top to bottom, whatever else the window holds.
    QWidget::setTabOrder(form.url_entry, form.audio_format_dropdown);
    QWidget::setTabOrder(form.audio_format_dropdown, form.youtube_button);
    QWidget::setTabOrder(form.youtube_button, form.local_button);
    form.url_entry->setFocus(Qt::OtherFocusReason);
}
