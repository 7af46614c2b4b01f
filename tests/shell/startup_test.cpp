/*
 * Runs the real run_converter() from start to return and checks what exists at each stage: the
 * notice first, the form only after OK, and no window at the end. The call blocks, so each test
 * sets up its observers beforehand, either a scripted dialog or a QTimer that fires in whichever
 * event loop is running, and asserts on the captured locals once the call has returned. After an
 * accepted notice the timer also closes the window, which lets the run end. dialogs() is shared by
 * the whole process, so a test installs the dialogs it needs before starting.
 */
#include "shell/startup.hpp"

#include "shell/dialogs.hpp"
#include "support/scripted_dialogs.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A logo address that fails at once, so no test reaches the network.
const QString unreachable_logo = QStringLiteral("http://127.0.0.1:1/logo.png");

// The notice is a top-level widget too, so QDialog subclasses are skipped whatever their title.
// topLevelWidgets() also lists hidden widgets, so null means the window was destroyed or never
// made, not merely closed.
QWidget* main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == "Corvelle Converter" && !widget->inherits("QDialog")) {
            return widget;
        }
    }
    return nullptr;
}

// Fails the test and ends the event loop if run_converter() entered it.
void guard_event_loop(bool& entered)
{
    // A zero-delay timer fires only when events are processed, so the flag stays false if
    // run_converter() returns right after the refusal.
    QTimer::singleShot(0, qApp, [&entered] {
        entered = true;
        if (QWidget* window = main_window()) {
            window->close();
        }
    });
}

}  // namespace

TEST(Startup, DecliningTheNoticeEndsWithoutTheFormOrTheEventLoop)
{
    ScriptedDialogs scripted;
    // Starts at -1 so that a notice that was never asked cannot pass for one with 0 buttons behind
    // it.
    int buttons_behind_notice = -1;
    static bool entered_event_loop = false;  // outlives the test: the guard may fire later
    // Must come after ScriptedDialogs is constructed: its constructor saves the previous dialogs
    // and would overwrite this handler. Its destructor then removes this one too.
    dialogs().ask_ok_cancel = [&](QWidget*, const QString& title, const QString& text) {
        scripted.shown.push_back({"question", title, text, {}, {}});
        buttons_behind_notice = static_cast<int>(main_window()->findChildren<QPushButton*>().size());
        guard_event_loop(entered_event_loop);
        return false;
    };

    EXPECT_EQ(run_converter(unreachable_logo), 0);

    // Fatal on purpose, because the next checks index shown[0].
    ASSERT_EQ(scripted.shown.size(), 1u);
    EXPECT_EQ(scripted.shown[0].title, "Code of Conduct");
    EXPECT_EQ(scripted.shown[0].text,
              "Code of Conduct & Disclaimer:\n\n"
              "This application is designed for converting videos to audio formats for personal "
              "use only.\n\n"
              "Downloading or converting copyrighted content from YouTube or other sources without "
              "permission is prohibited by law. By using this app, you agree that the developer "
              "will not be held responsible for any misuse of this tool.\n\n"
              "Please ensure you have the right to download and convert any content.\n");
    EXPECT_EQ(buttons_behind_notice, 0) << "the form existed before the notice was accepted";
    EXPECT_EQ(main_window(), nullptr) << "the window outlived a declined notice";
    EXPECT_FALSE(entered_event_loop) << "the event loop ran after the notice was declined";
}

TEST(Startup, AcceptingTheNoticeShowsTheFormUntilTheWindowCloses)
{
    ScriptedDialogs scripted;
    scripted.question_answers = {true};
    QStringList labels;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = main_window();
        // The window already exists while the notice is up, so the buttons, not the window, tell
        // that the form is there.
        if (window == nullptr || window->findChildren<QPushButton*>().isEmpty()) {
            return;  // still starting up
        }
        // The texts are copied before the window closes, since the labels are gone by the time
        // run_converter() returns. A second tick would only add duplicates, which contains()
        // ignores.
        for (QLabel* label : window->findChildren<QLabel*>()) {
            labels << label->text();
        }
        window->close();
    });
    poll.start(10);

    // What the program starts once the form is up (its yt-dlp refresh) runs
    // once, with the form's buttons already there.
    int started_after_form = 0;
    bool form_was_there = false;
    const auto after_form = [&] {
        ++started_after_form;
        form_was_there = main_window() != nullptr && !main_window()->findChildren<QPushButton*>().isEmpty();
    };
    EXPECT_EQ(run_converter(unreachable_logo, after_form), 0);
    EXPECT_EQ(started_after_form, 1);
    EXPECT_TRUE(form_was_there);
    EXPECT_TRUE(labels.contains("Download Progress: 0%"));
    EXPECT_TRUE(labels.contains("Enter YouTube URL:"));
    EXPECT_TRUE(labels.contains("Select Audio Format:"));
    EXPECT_EQ(main_window(), nullptr);
}

// The notice stands over the middle of the window, and the window, in the
// middle of the screen, is already in its place behind it.
TEST(Startup, TheNoticeStandsCentredOverTheWindow)
{
    // The real box is needed here because its position is measured. While it is open its own event
    // loop runs, and the poll fires inside that.
    dialogs() = native_dialogs();
    bool seen = false;
    bool window_exposed = false;
    QPoint box_centre;
    QPoint window_centre;
    QRect screen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // `seen` limits the measuring and the click to the first tick that finds the box. The
        // other branch closes the window only after the box has gone, so the window is never
        // closed behind an open notice.
        if (box != nullptr && !seen) {
            seen = true;
            QWidget* window = main_window();
            // windowHandle() is null until the native window has been created, so it is tested
            // before isExposed().
            window_exposed = window->windowHandle() != nullptr && window->windowHandle()->isExposed();
            box_centre = box->frameGeometry().center();
            window_centre = window->frameGeometry().center();
            screen = window->screen()->availableGeometry();
            box->button(QMessageBox::Ok)->click();
        } else if (seen && box == nullptr && main_window() != nullptr) {
            main_window()->close();
        }
    });
    poll.start(20);

    EXPECT_EQ(run_converter(unreachable_logo), 0);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(window_exposed) << "the notice came before the window was on screen";
    // manhattanLength() is |dx| + |dy|, so an offset of (2, -2) gives 4 and passes while (3, 2)
    // gives 5 and fails. The slack absorbs rounding when odd and even sizes are centred on each
    // other.
    EXPECT_LE((box_centre - window_centre).manhattanLength(), 4)
        << "notice centred at " << box_centre.x() << "," << box_centre.y() << ", window at " << window_centre.x()
        << "," << window_centre.y();
    EXPECT_LE((window_centre - screen.center()).manhattanLength(), 4)
        << "window centred at " << window_centre.x() << "," << window_centre.y();
}

// The real notice box, answered by a timer the way a user would.
enum class Answer { ok, cancel, close_box };

class RealNotice : public testing::TestWithParam<Answer> {};

// Each tick takes one step: it answers the notice, or, once no box is open, records whether the
// form exists and closes the window. If a refusal wrongly led to the form, the second step would
// still end the run and form_seen would expose it.
TEST_P(RealNotice, OnlyOkLeadsToTheForm)
{
    dialogs() = native_dialogs();
    bool notice_seen = false;
    bool form_seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box->windowTitle() != "Code of Conduct" || notice_seen) {
                return;
            }
            notice_seen = true;
            switch (GetParam()) {
            case Answer::ok: box->button(QMessageBox::Ok)->click(); break;
            case Answer::cancel: box->button(QMessageBox::Cancel)->click(); break;
            // Closing the box clicks no button, yet it has to count as a refusal just like Cancel.
            case Answer::close_box: box->close(); break;
            }
        } else if (QWidget* window = main_window(); window != nullptr && notice_seen) {
            form_seen = !window->findChildren<QPushButton*>().isEmpty();
            window->close();
        }
    });
    poll.start(20);

    EXPECT_EQ(run_converter(unreachable_logo), 0);
    EXPECT_TRUE(notice_seen);
    // True is expected for ok alone; cancel and close_box must both leave form_seen false.
    EXPECT_EQ(form_seen, GetParam() == Answer::ok);
}

// The last argument names the cases, so a failure reads
// Answers/RealNotice.OnlyOkLeadsToTheForm/close_box instead of ending in an index. GoogleTest
// requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, RealNotice,
                         testing::Values(Answer::ok, Answer::cancel, Answer::close_box),
                         [](const testing::TestParamInfo<Answer>& param_info) {
                             switch (param_info.param) {
                             case Answer::ok: return "ok";
                             case Answer::cancel: return "cancel";
                             case Answer::close_box: return "close_box";
                             }
                             return "unknown";
                         });
