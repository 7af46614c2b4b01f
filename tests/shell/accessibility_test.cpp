// What a screen reader or a keyboard user meets in the window, checked
// through Qt's own accessibility interfaces (the tree that the AT-SPI and UI
// Automation bridges publish). screen_reader_check.py reads the same tree
// over AT-SPI in a real session.

#include "shell/dialogs.hpp"
#include "shell/feedback.hpp"
#include "shell/form.hpp"

#include "support/event_loop.hpp"
#include "support/form_fixture.hpp"
#include "support/qt_printers.hpp"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// What a screen reader hears of a label: Qt sends a name-change event each
// time its accessible name changes (and QLabel sends one per new text while
// it has no accessible name). Qt's accessibility events reach a handler only
// on a platform with an accessibility bridge, so the names are watched here
// and the events themselves are read over AT-SPI by screen_reader_check.py.
struct NameWatch {
    // The widget's name at the moment of construction counts as already heard, so it never appears
    // in `heard`; only what differs from it does.
    explicit NameWatch(QWidget* watched) : widget(watched) {}
    // Samples the name rather than listening for it, so the test must call this after each step it
    // cares about. Two changes between two calls show up as one entry, and a name that changes and
    // changes back leaves no trace.
    void look()
    {
        const QString name = widget->accessibleName();
        if (name != last) {
            heard << name;
            last = name;
        }
    }
    QWidget* widget;
    // Reads `widget`, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    QString last = widget->accessibleName();
    QStringList heard;
};

// Asks the accessibility tree rather than the widget's own property that NameWatch reads. Qt fills
// in a missing accessible name here, for example from the text of a button or from the label whose
// buddy the control is.
QString accessible_name(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The widgets whose "labelled by" relation points at `label`.
bool labels(QLabel* label, QWidget* control)
{
    // Each relation is a pair of an interface and a relation kind; the query already filters by
    // kind, so only the object behind the interface has to be compared.
    const auto relations = QAccessible::queryAccessibleInterface(control)->relations(QAccessible::Label);
    for (const auto& [iface, kind] : relations) {
        if (iface->object() == label) {
            return true;
        }
    }
    return false;
}

// The luminance formula of WCAG for sRGB colours, with channels from 0 to 1. The three weights add
// up to 1, so black gives 0 and white gives 1. The window's #242424 has channels of 36/255 =
// 0.141, which is above the linear part of the curve, and comes to about 0.018.
double relative_luminance(const QColor& colour)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// Symmetric in its arguments, because the lighter colour always goes on top. The result runs from
// 1 for equal luminances to 1.05 / 0.05 = 21 for black against white.
double contrast(const QColor& a, const QColor& b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(ScreenReader, EveryControlIsNamedByWhatASightedUserReadsBesideIt)
{
    FormFixture fixture;
    Form& f = fixture.form;

    const auto window = QAccessible::queryAccessibleInterface(f.app);
    EXPECT_EQ(window->role(), QAccessible::Window) << "the window is announced as a nameless filler";
    EXPECT_EQ(window->text(QAccessible::Name), "Corvelle Converter");

    // The buddy link is what Qt derives both the control's name and its "labelled by" relation
    // from, so losing it would break the name and relation checks below as well.
    EXPECT_EQ(f.url_label->buddy(), f.url_entry);
    EXPECT_EQ(f.format_label->buddy(), f.audio_format_dropdown);
    EXPECT_EQ(accessible_name(f.url_entry), "Enter YouTube URL:") << "the entry is announced as 'text' alone";
    EXPECT_TRUE(labels(f.url_label, f.url_entry));
    EXPECT_TRUE(labels(f.format_label, f.audio_format_dropdown)) << "the format menu is announced without its label";
    EXPECT_EQ(accessible_name(f.youtube_button), "Convert YouTube to Audio");
    EXPECT_EQ(accessible_name(f.local_button), "Convert Local Video to Audio");
    EXPECT_EQ(accessible_name(f.percentage_label), "Download Progress: 0%");

    // The texts on screen are untouched.
    EXPECT_EQ(f.url_label->text(), "Enter YouTube URL:");
    EXPECT_EQ(f.format_label->text(), "Select Audio Format:");
    EXPECT_TRUE(f.url_entry->text().isEmpty());
    EXPECT_EQ(f.audio_format_dropdown->currentText(), "mp3");
}

TEST(ScreenReader, HearsTheBusyTextWhenAJobStartsAndItsClearingAtTheEnd)
{
    FormFixture fixture;
    Form& f = fixture.form;
    NameWatch busy(f.loading_label);

    block_ui(f);
    busy.look();
    // Entering the busy state twice must leave the name as it is; a different name here would add
    // a second entry to `heard`.
    block_ui(f);  // already busy: nothing new to hear
    busy.look();
    EXPECT_EQ(busy.heard, QStringList({"Downloading... Please wait."}));
    EXPECT_EQ(f.loading_label->text(), "Downloading... Please wait.");

    unblock_ui(f);
    busy.look();
    // Clearing counts as a change of its own: the empty name differs from the busy text and is
    // recorded as an empty entry.
    EXPECT_EQ(busy.heard, QStringList({"Downloading... Please wait.", ""}));
    EXPECT_EQ(f.loading_label->text(), "");
}

// Traced on the test's clock: 0 is announced at 0 ms, and 1 to 39 are held back until 2000 ms,
// when 39 is released just before record 40. Records 40 to 79 wait until 4000 ms, when 79 is
// released before record 80. The final 100 comes at 4550 ms and does not wait for 6000 ms.
TEST(ScreenReader, HearsThePercentageEveryTwoSecondsNotEveryRecordAndAlwaysTheEnd)
{
    FormFixture fixture;
    Form& f = fixture.form;
    auto now = std::chrono::steady_clock::now();
    // The pace reads the test's variable by reference, so time passes only where the loop adds 50
    // ms. The real timer cannot interfere, as no event loop runs during this test.
    f.progress_pace.now = [&now] { return now; };
    NameWatch progress(f.percentage_label);

    // A download as yt-dlp reports it: a record every 50 ms, 4.5 seconds long.
    // The held-back value is announced by the form's timer; the test plays
    // the timer's part at the moment it is due, before that moment's record.
    for (int record = 0; record <= 90; ++record) {
        // The release has to come before the record of the same moment. At 2000 ms the pause is
        // over, so record 40 offered first would be announced itself and 39 would never be heard.
        if (const auto due = f.progress_pace.held_until(); due && now >= *due) {
            EXPECT_TRUE(f.held_progress->isActive()) << "a value was held back with no timer to announce it";
            announce_held_percentage(f);
            progress.look();
        }
        update_percentage(f, record);
        progress.look();
        // The visible text and the accessible name part ways here: the text follows each record
        // while the name lags behind until its next announcement.
        EXPECT_EQ(f.percentage_label->text(), percentage_text(record)) << "the screen must show every record";
        now += std::chrono::milliseconds(50);
    }
    update_percentage(f, 100);  // the end, 50 ms after the last record
    progress.look();

    EXPECT_EQ(progress.heard, QStringList({"Download Progress: 0.00%", "Download Progress: 39.00%",
                                           "Download Progress: 79.00%", "Download Progress: 100.00%"}));
    EXPECT_FALSE(f.held_progress->isActive()) << "after the end, nothing is left to announce";
}

TEST(ScreenReader, AHeldBackPercentageIsAnnouncedWhenItsTimeComes)
{
    FormFixture fixture;
    Form& f = fixture.form;
    f.progress_pace.pause = std::chrono::milliseconds(200);  // the real clock, a short pause
    NameWatch progress(f.percentage_label);

    update_percentage(f, 10);
    // 10 was announced at once and started the pause, so 20 is held back and then replaced by 30.
    // Only the latest held value survives, and 20 is never heard.
    update_percentage(f, 20);
    update_percentage(f, 30);
    progress.look();
    EXPECT_EQ(progress.heard, QStringList({"Download Progress: 10.00%"}));
    EXPECT_EQ(f.percentage_label->text(), "Download Progress: 30.00%");
    // The form's own timer has to fire here, which needs a running event loop. The look sits
    // inside the condition because NameWatch notices nothing by itself.
    ASSERT_TRUE(run_events_until([&] { progress.look(); return progress.heard.size() == 2; }, 5000))
        << "the last value of a burst was never announced";
    EXPECT_EQ(progress.heard.last(), "Download Progress: 30.00%");
}

TEST(Keyboard, TabVisitsTheFourControlsFromTopToBottom)
{
    FormFixture fixture;
    Form& f = fixture.form;
    // QApplication::focusWidget() is null as long as no window of the application is active, so
    // the focus checks mean nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.app));
    EXPECT_EQ(QApplication::focusWidget(), f.url_entry) << "the window opens with no control focused";

    // The walk starts on the entry, so the list begins with the control after it and ends on the
    // entry again, which also checks the wrap-around. The backward walk can therefore start from
    // the same place.
    const std::vector<QWidget*> forward{f.audio_format_dropdown, f.youtube_button, f.local_button, f.url_entry};
    for (QWidget* expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << "Tab reached " << QApplication::focusWidget()->metaObject()->className();
    }
    const std::vector<QWidget*> backward{f.local_button, f.youtube_button, f.audio_format_dropdown, f.url_entry};
    for (QWidget* expected : backward) {
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still
        // set.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
}

// The parameter picks the button that starts the job: 0 for the YouTube button, 1 for the local
// one.
class FocusReturn : public testing::TestWithParam<int> {};

TEST_P(FocusReturn, TheButtonThatStartedAJobHasTheFocusWhenItEnds)
{
    FormFixture fixture;
    Form& f = fixture.form;
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.app));
    QWidget* starter = GetParam() == 0 ? static_cast<QWidget*>(f.youtube_button) : f.local_button;
    starter->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(starter->hasFocus());
    QStringList focus_moves;
    // Only moves to a widget are recorded. Focus that is merely dropped arrives as a null `now`
    // and is what the busy state should cause.
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (now != nullptr) {
            focus_moves << now->metaObject()->className();
        }
    });

    // Qt passes the focus on to the next control when the focused one is disabled. A screen reader
    // would announce each such stop, so the window must end up with no focused control and without
    // having visited another.
    block_ui(f);
    EXPECT_EQ(f.app->focusWidget(), nullptr) << "a disabled control holds the focus";
    EXPECT_TRUE(focus_moves.isEmpty()) << "the busy state handed the focus on to "
                                       << focus_moves.join(", ").toStdString();
    // Has to happen before the box opens, since the box takes the focus itself and would add its
    // own moves.
    QObject::disconnect(watch);

    // The job's result box, answered while the window is busy.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    dialogs() = native_dialogs();
    // Blocks in the box's own event loop, which is where the timer set above fires and presses
    // Return. Setting that timer after this call would leave the box unanswered.
    dialogs().show_info(f.app, QStringLiteral("Success"), QStringLiteral("done"));
    unblock_ui(f);

    // The window remembers its focus widget even while it is inactive, so this holds at once. The
    // application-wide focus checked further down also needs the window to be active again.
    EXPECT_EQ(f.app->focusWidget(), starter);
    // The window is active again (a window manager's work once the box is gone).
    f.app->activateWindow();
    ASSERT_TRUE(run_events_until([&] { return QApplication::focusWidget() == starter; }, 5000))
        << "the focus is on "
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

std::string starter_name(const testing::TestParamInfo<int>& param_info)
{
    return param_info.param == 0 ? "youtube_button" : "local_button";
}

INSTANTIATE_TEST_SUITE_P(Starters, FocusReturn, testing::Values(0, 1), starter_name);

// Only the question box can tell OK from Cancel. For the info and error boxes `open` returns a
// fixed true, so those rows check that the key closes the box at all.
struct BoxKey {
    const char* name;
    std::function<bool()> open;  // shows the box; true when it was answered with OK
    Qt::Key key;
    bool ok;
};

class BoxAnswer : public testing::TestWithParam<BoxKey> {};

TEST_P(BoxAnswer, EnterAndEscapeAnswerTheNoticeAndTheResultBoxes)
{
    dialogs() = native_dialogs();
    bool box_seen = false;
    QTimer poll;
    // The box is created inside the blocking `open` call, so a repeating timer looks for it from
    // within the box's event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // One key press per test: a box that ignores it is not pressed again and so shows up as a
        // failure.
        if (box == nullptr || box_seen) {
            return;
        }
        box_seen = true;
        // The key goes where a user's key goes: to the focused button.
        QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, GetParam().key);
    });
    poll.start(10);
    bool closed_by_timer = false;
    QTimer::singleShot(5000, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            closed_by_timer = true;
            box->close();
        }
    });

    EXPECT_EQ(GetParam().open(), GetParam().ok);
    EXPECT_TRUE(box_seen);
    EXPECT_FALSE(closed_by_timer) << "the key did not answer the box";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BoxAnswer,
    testing::Values(
        BoxKey{"notice_enter", [] { return dialogs().ask_ok_cancel(nullptr, "Code of Conduct", "text"); }, Qt::Key_Return, true},
        BoxKey{"notice_escape", [] { return dialogs().ask_ok_cancel(nullptr, "Code of Conduct", "text"); }, Qt::Key_Escape, false},
        BoxKey{"success_enter", [] { dialogs().show_info(nullptr, "Success", "text"); return true; }, Qt::Key_Return, true},
        BoxKey{"success_escape", [] { dialogs().show_info(nullptr, "Success", "text"); return true; }, Qt::Key_Escape, true},
        BoxKey{"error_enter", [] { dialogs().show_error(nullptr, "Error", "text"); return true; }, Qt::Key_Return, true},
        BoxKey{"error_escape", [] { dialogs().show_error(nullptr, "Error", "text"); return true; }, Qt::Key_Escape, true}),
    [](const testing::TestParamInfo<BoxKey>& param_info) { return std::string(param_info.param.name); });

TEST(Keyboard, TheFocusedControlWearsARingThatStandsOutFromWhatItTouches)
{
    FormFixture fixture;
    Form& f = fixture.form;
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.app));
    // A spot near the corner where no control lies, so it gives the plain window background.
    const QColor window = f.app->grab().toImage().pixelColor(3, 3);

    struct Control {
        QWidget* widget;
        QColor inside;  // the fill next to the ring
    };
    for (const Control& control : {Control{f.url_entry, QColor("#343638")}, Control{f.audio_format_dropdown, QColor("#4158D0")},
                                   Control{f.youtube_button, QColor("#4158D0")}}) {
        SCOPED_TRACE(control.widget->metaObject()->className());
        // Halfway along the top side, one pixel below the edge: clear of rounded corners and
        // within the ring.
        const QPoint edge{control.widget->width() / 2, 1};
        control.widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(run_events_until([&] { return control.widget->hasFocus(); }, 2000));
        const QColor focused = control.widget->grab().toImage().pixelColor(edge);
        control.widget->clearFocus();
        ASSERT_TRUE(run_events_until([&] { return !control.widget->hasFocus(); }, 2000));
        const QColor unfocused = control.widget->grab().toImage().pixelColor(edge);

        EXPECT_NE(focused, unfocused) << "focus does not show";
        // 3.0 is the WCAG minimum for parts of controls. The window has a luminance of about
        // 0.018, so a lighter ring needs at least 3 * 0.068 - 0.05 = 0.15; beside the blue fill,
        // at about 0.127, it needs about 0.48. A ring that passes one check can thus fail the
        // other.
        EXPECT_GE(contrast(focused, window), 3.0) << focused.name().toStdString() << " on the window";
        EXPECT_GE(contrast(focused, control.inside), 3.0) << focused.name().toStdString() << " beside the fill";
    }
}
