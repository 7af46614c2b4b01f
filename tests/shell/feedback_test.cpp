/*
 * Checks how progress and the busy state appear in the form. The percentage tests cover the
 * formatting function alone and then the label it ends up in. The busy test drives real clicks and
 * key presses through block_ui and unblock_ui, and compares the controls and the stored format
 * before, during and after.
 */
#include "shell/feedback.hpp"

#include "support/form_fixture.hpp"
#include "support/qt_printers.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>


// `shown` holds the number alone; the test adds the text before it and the percent sign.
struct PercentageCase {
    double value;
    const char* shown;
};

class PercentageText : public testing::TestWithParam<PercentageCase> {};

TEST_P(PercentageText, ShowsTwoCorrectlyRoundedDecimals)
{
    EXPECT_EQ(percentage_text(GetParam().value).toStdString(),
              std::string("Download Progress: ") + GetParam().shown + "%");
}

// 2.675 is stored as slightly less than 2.675 and so gives 2.67, while 0.125 is exact, a true tie,
// and goes to the even digit, 0.12. Values that round to zero from below must not keep a minus
// sign.
INSTANTIATE_TEST_SUITE_P(
    Values, PercentageText,
    testing::Values(PercentageCase{0, "0.00"}, PercentageCase{100, "100.00"},
                    PercentageCase{12.5, "12.50"}, PercentageCase{100.0 / 3.0, "33.33"},
                    PercentageCase{41.6666, "41.67"}, PercentageCase{99.999, "100.00"},
                    PercentageCase{37.25, "37.25"},
                    // Rounded from the exact binary value, not from its decimal spelling.
                    PercentageCase{2.675, "2.67"}, PercentageCase{0.125, "0.12"},
                    PercentageCase{-0.0, "0.00"}, PercentageCase{-0.001, "0.00"},
                    PercentageCase{1234567.891, "1234567.89"}),
    [](const testing::TestParamInfo<PercentageCase>& param_info) {
        // GoogleTest allows only letters, digits and underscores in these names and wants them
        // unique. Three cases show 0.00, so the index sets them apart: shows_0_00_0, shows_0_00_9
        // and shows_0_00_10.
        std::string name = param_info.param.shown;
        for (char& c : name) {
            c = c == '.' ? '_' : c;
        }
        return "shows_" + name + "_" + std::to_string(param_info.index);
    });

TEST(UpdatePercentage, ReplacesTheStartUpTextWithTwoDecimals)
{
    FormFixture fixture;
    EXPECT_EQ(fixture.form.percentage_label->text(), "Download Progress: 0%");
    update_percentage(fixture.form, 100);
    EXPECT_EQ(fixture.form.percentage_label->text(), "Download Progress: 100.00%");
    update_percentage(fixture.form, 0);
    EXPECT_EQ(fixture.form.percentage_label->text(), "Download Progress: 0.00%");
}

TEST(BusyState, DisablesInputWithoutLosingItAndRestoresIt)
{
    FormFixture fixture;
    Form& form = fixture.form;
    // The spaces at both ends reveal any trimming of the entry's text.
    form.url_entry->setText(QStringLiteral(" https://example.org/watch?v=1 "));
    form.audio_format_dropdown->setCurrentText(QStringLiteral("flac"));
    QSignalSpy youtube_clicks(form.youtube_button, &QPushButton::clicked);
    QSignalSpy local_clicks(form.local_button, &QPushButton::clicked);

    block_ui(form);
    EXPECT_EQ(form.loading_label->text(), "Downloading... Please wait.");
    QTest::mouseClick(form.youtube_button, Qt::LeftButton);
    QTest::mouseClick(form.local_button, Qt::LeftButton);
    QTest::keyClicks(form.url_entry, QStringLiteral("typed while busy"));
    EXPECT_EQ(youtube_clicks.count(), 0) << "a disabled button reacted to a click";
    EXPECT_EQ(local_clicks.count(), 0) << "a disabled button reacted to a click";
    EXPECT_EQ(form.url_entry->text(), " https://example.org/watch?v=1 ")
        << "the entry accepted typing while busy, or lost its text";
    EXPECT_FALSE(form.audio_format_dropdown->isEnabled());
    EXPECT_EQ(form.audio_format_var, "flac");

    block_ui(form);  // entering the state it is in changes nothing
    EXPECT_EQ(form.loading_label->text(), "Downloading... Please wait.");

    unblock_ui(form);
    EXPECT_EQ(form.loading_label->text(), "");
    EXPECT_EQ(form.url_entry->text(), " https://example.org/watch?v=1 ");
    EXPECT_EQ(form.audio_format_var, "flac");
    EXPECT_TRUE(form.audio_format_dropdown->isEnabled());
    QTest::mouseClick(form.youtube_button, Qt::LeftButton);
    QTest::mouseClick(form.local_button, Qt::LeftButton);
    // Puts the cursor at the end without selecting anything, so the typed letter is appended and
    // replaces nothing.
    form.url_entry->end(false);
    QTest::keyClicks(form.url_entry, QStringLiteral("x"));
    // Exactly one: the clicks made while busy were dropped, not saved up for later.
    EXPECT_EQ(youtube_clicks.count(), 1);
    EXPECT_EQ(local_clicks.count(), 1);
    EXPECT_EQ(form.url_entry->text(), " https://example.org/watch?v=1 x");
}
