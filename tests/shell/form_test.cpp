/*
 * Checks the main window as the user sees it: its fixed size, the order and spacing of its rows,
 * the format menu and the colours. Each test builds its own form. Geometry is read from the
 * laid-out widgets and colours from rendered images, so both the layout and the style sheet or
 * painting behind them are covered. Tests that depend on the final layout or look first wait until
 * the window is exposed.
 */
#include "shell/form.hpp"

#include "support/event_loop.hpp"
#include "support/form_fixture.hpp"
#include "support/qt_printers.hpp"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Renders the widget by itself, so other windows on the screen do not matter. The point is in the
// widget's own coordinates.
QColor colour_at(QWidget* widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

}  // namespace

TEST(MainWindow, HasItsTitleAndAFixedClientAreaOf500By540)
{
    FormFixture fixture;
    QWidget* app = fixture.form.app;
    EXPECT_EQ(app->windowTitle(), "Corvelle Converter");
    EXPECT_EQ(app->size(), QSize(500, 540));
    EXPECT_EQ(app->minimumSize(), QSize(500, 540)) << "the user could shrink the window";
    EXPECT_EQ(app->maximumSize(), QSize(500, 540)) << "the user could enlarge the window";
    // The equal minimum and maximum also bind the program: Qt clamps this request back to 500 by
    // 540.
    app->resize(700, 700);
    EXPECT_EQ(app->size(), QSize(500, 540));
}

TEST(MainWindow, StacksTheRowsInOrderCentredWithTheirSpacing)
{
    FormFixture fixture;
    const Form& f = fixture.form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.app));

    // Labels are checked for text and font, other widgets for width and centring. The 0 and -1
    // entries mark what is not compared for that kind of row.
    struct Row {
        QWidget* widget;
        QString text;
        int width;  // 0: spans the column
        int font_pixels;
    };
    const std::vector<Row> rows{
        {f.percentage_label, "Download Progress: 0%", 0, 16},
        {f.loading_label, "", 0, 14},
        {f.url_label, "Enter YouTube URL:", 0, 16},
        {f.url_entry, "", 300, -1},
        {f.format_label, "Select Audio Format:", 0, 16},
        {f.audio_format_dropdown, "mp3", 100, -1},
        {f.youtube_button, "Convert YouTube to Audio", 200, -1},
        {f.local_button, "Convert Local Video to Audio", 200, -1},
    };
    // Gap between rows: the lower spacing of one plus the upper of the next.
    const std::vector<int> gaps{10 + 20, 10 + 20, 5 + 0, 20 + 20, 5 + 0, 20 + 0, 20 + 0};

    EXPECT_EQ(f.percentage_label->geometry().top(), 20) << "without a header the progress label is the top row";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.text.toStdString());
        const QRect box = row.widget->geometry();
        if (auto* label = qobject_cast<QLabel*>(row.widget)) {
            EXPECT_EQ(label->text(), row.text);
            EXPECT_EQ(label->font().family(), "Arial");
            EXPECT_EQ(label->font().pixelSize(), row.font_pixels);
            EXPECT_EQ(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        } else {
            EXPECT_EQ(box.width(), row.width);
            // With a window 500 wide, the 300-wide entry starts at 100, the 200-wide buttons at
            // 150 and the 100-wide menu at 200.
            EXPECT_EQ(box.left(), (500 - box.width()) / 2) << "row is not centred";
        }
        if (i + 1 < rows.size()) {
            // QRect::bottom() is the last row of pixels inside the box, hence the extra 1. A box
            // with top 20 and height 30 has its bottom at 49; if the next starts at 80, the gap is
            // 80 - 49 - 1 = 30.
            EXPECT_EQ(rows[i + 1].widget->geometry().top() - box.bottom() - 1, gaps[i]);
        }
    }
    EXPECT_LE(f.local_button->geometry().bottom(), 540 - 20) << "the form does not fit the window";
    EXPECT_EQ(f.youtube_button->text(), "Convert YouTube to Audio");
    EXPECT_EQ(f.local_button->text(), "Convert Local Video to Audio");
    EXPECT_TRUE(f.url_entry->text().isEmpty());
    EXPECT_TRUE(f.url_entry->placeholderText().isEmpty());
}

TEST(FormatMenu, ListsTheEightFormatsInOrderAndStartsAtMp3)
{
    FormFixture fixture;
    Form& f = fixture.form;
    QStringList entries;
    for (int i = 0; i < f.audio_format_dropdown->count(); ++i) {
        entries << f.audio_format_dropdown->itemText(i);
    }
    EXPECT_EQ(entries, QStringList({"mp3", "wav", "aac", "ogg", "flac", "m4a", "wma", "aiff"}));
    EXPECT_EQ(f.audio_format_var, "mp3");
    EXPECT_EQ(f.audio_format_dropdown->currentText(), "mp3");

    // Index 5 is m4a in the list above. Changing the index in code must update the stored format
    // just as a user's choice does.
    f.audio_format_dropdown->setCurrentIndex(5);
    EXPECT_EQ(f.audio_format_var, "m4a") << "choosing an entry did not change the format";
}

TEST(Look, DarkWindowWithBlueControlsVioletHoverAndLightBorders)
{
    FormFixture fixture;
    Form& f = fixture.form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.app));

    EXPECT_EQ(colour_at(f.app, {3, 3}), QColor("#242424")) << "window background";
    EXPECT_EQ(colour_at(f.url_entry, {f.url_entry->width() / 2, f.url_entry->height() / 2}),
              QColor("#343638"))
        << "entry field";

    // Near the left end at half height, inside the border and away from the centred caption, whose
    // pixels would spoil the comparison.
    const QPoint inside_fill{12, f.youtube_button->height() / 2};
    const QPoint on_border{f.youtube_button->width() / 2, 0};
    for (QPushButton* button : {f.youtube_button, f.local_button}) {
        EXPECT_EQ(colour_at(button, inside_fill), QColor("#4158D0")) << "button fill";
        EXPECT_EQ(colour_at(button, on_border), QColor("#e7e7e7")) << "button border";
        QTest::mouseMove(button);
        // The hover colour appears only after Qt has delivered the enter event, so the test runs
        // events until the button knows that the pointer is on it.
        ASSERT_TRUE(run_events_until([button] { return button->underMouse(); }, 2000));
        EXPECT_EQ(colour_at(button, inside_fill), QColor("#993cda")) << "button hover";
        // Takes the pointer off the button again, to a bare corner of the window.
        QTest::mouseMove(f.app, {2, 2});
    }
    EXPECT_EQ(colour_at(f.audio_format_dropdown, {55, f.audio_format_dropdown->height() / 2}),
              QColor("#4158D0"))
        << "menu fill";
}
