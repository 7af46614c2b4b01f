/*
 * Drives the local video-to-audio job through its form, as a user would. A test scripts the
 * answers of the open and save dialogs, starts the job and then checks the form, the output file
 * and scripted.shown, which records dialogs and boxes in order: open, save, closing box. Starting
 * the job returns while the conversion is still at work, so a test that needs its result must run
 * the event loop until the box appears.
 */
#include "local/local_job.hpp"

#include "shell/dialogs.hpp"
#include "shell/workers.hpp"
#include "support/event_loop.hpp"
#include "support/form_fixture.hpp"
#include "support/media_fixtures.hpp"
#include "support/qt_printers.hpp"
#include "support/scripted_dialogs.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// GoogleTest builds a new fixture for each test, so the form, the scripted answers and the folder
// are not carried over from one test to the next.
struct LocalJob : testing::Test {
    FormFixture fixture;
    Form& form = fixture.form;
    ScriptedDialogs scripted;
    TempDir dir;

    bool idle() const { return is_idle(form); }

    // Waits until the job has shown its one closing box.
    void wait_for_box()
    {
        // The dialogs are recorded in the same list, hence the check of the last entry's kind. A
        // timeout fails the test, but ASSERT leaves only this helper and the caller goes on.
        ASSERT_TRUE(run_events_until([this] {
            return !scripted.shown.empty() &&
                   (scripted.shown.back().kind == "info" || scripted.shown.back().kind == "error");
        }, 60000)) << "the job never reported";
    }

    QString path(const std::string& name) const { return QString::fromStdString((dir.path / name).string()); }

    // A short video with a tone as its sound; the user picks it, then `output`.
    std::filesystem::path pick_video_with_sound(const std::string& name, const std::filesystem::path& output)
    {
        const auto video = dir.path / name;
        // One second of small video keeps the encoding quick; -shortest ends the file with the
        // shorter of its two streams.
        make_media(video, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-f", "lavfi",
                           "-i", "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
        scripted.open_answers = {QString::fromStdString(video.string())};
        scripted.save_answers = {QString::fromStdString(output.string())};
        return video;
    }
};

}  // namespace

TEST_F(LocalJob, CancellingEitherDialogLeavesTheFormAsItWas)
{
    // A dialog without a scripted answer counts as cancelled. The first pass scripts none and
    // stops after one dialog; the second answers the open dialog and stops at the save dialog, so
    // two are recorded.
    for (int cancelled_dialog = 0; cancelled_dialog < 2; ++cancelled_dialog) {
        SCOPED_TRACE(cancelled_dialog == 0 ? "open dialog cancelled" : "save dialog cancelled");
        scripted.shown.clear();
        if (cancelled_dialog == 1) {
            scripted.open_answers = {path("clip.mp4")};
        }
        convert_local_video_to_audio(form, QStringLiteral("mp3"));
        // Leaves time for a stray box to show up before the dialogs are counted.
        run_events_for(50);
        ASSERT_EQ(scripted.shown.size(), static_cast<std::size_t>(cancelled_dialog + 1));
        EXPECT_EQ(scripted.shown.back().kind, cancelled_dialog == 0 ? "open" : "save");
        EXPECT_TRUE(idle());
        // A job that has started shows 0.00%, so the plain 0% proves that none did.
        EXPECT_EQ(form.percentage_label->text(), "Download Progress: 0%");
    }
}

TEST_F(LocalJob, DialogsOfferVideosAndTheChosenFormat)
{
    const std::pair<QString, QString> cases[] = {
        {"wav", "WAV Files (*.wav)"}, {"m4a", "M4A Files (*.m4a)"}, {"aiff", "AIFF Files (*.aiff)"}};
    for (const auto& [format, filter] : cases) {
        scripted.shown.clear();
        // Only the open dialog gets an answer, so each round ends as a cancelled save and nothing
        // is converted; clip.mp4 need not exist. For wav the proposed name is clip.wav in the same
        // folder.
        scripted.open_answers = {path("clip.mp4")};
        convert_local_video_to_audio(form, format);
        ASSERT_EQ(scripted.shown.size(), 2u);
        EXPECT_EQ(scripted.shown[0].title, "Select Video File");
        EXPECT_EQ(scripted.shown[0].text, "Video Files (*.mp4 *.mov *.avi *.mkv)");
        EXPECT_EQ(scripted.shown[1].title, "");
        EXPECT_EQ(scripted.shown[1].text, filter);
        EXPECT_EQ(scripted.shown[1].default_suffix, format);
        // (Qt's separators, "/", on Windows too)
        EXPECT_EQ(scripted.shown[1].proposed_path, QDir::fromNativeSeparators(path("clip." + format.toStdString())));
    }
}

// The real save dialog opens beside the chosen video, with the video's name
// and the format's extension already typed; title and filter stay the job's.
TEST_F(LocalJob, TheSaveDialogOpensBesideTheVideoUnderItsName)
{
    const auto folder = dir.path / "Holiday videos";
    std::filesystem::create_directories(folder);
    // The dot and the space inside the name check that just the last extension is replaced:
    // beach.day 2.mkv becomes beach.day 2.flac.
    std::ofstream(folder / "beach.day 2.mkv") << "not read";
    scripted.open_answers = {QString::fromStdString((folder / "beach.day 2.mkv").string())};
    // Only the save dialog becomes the real one; the open dialog is still answered by the script.
    dialogs().save_file = native_dialogs().save_file;

    struct Seen {
        QString title, directory, typed, filter, suffix;
    } seen;
    // The real dialog blocks the call that opens it and runs its own event loop, so the timer has
    // to be running beforehand and looks at the dialog from inside that loop. Ticks that find no
    // file dialog do nothing.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        const auto typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen = {dialog->windowTitle(), dialog->directory().absolutePath(), typed != nullptr ? typed->text() : QString(),
                dialog->nameFilters().join(QLatin1Char(';')), dialog->defaultSuffix()};
        // Rejecting closes the dialog as a cancel, which lets the blocked call return without
        // converting anything.
        dialog->reject();
    });
    poll.start(20);

    convert_local_video_to_audio(form, QStringLiteral("flac"));
    EXPECT_EQ(seen.directory, QDir::fromNativeSeparators(QString::fromStdString(folder.string())));
    EXPECT_EQ(seen.typed, "beach.day 2.flac");
    EXPECT_EQ(seen.filter, "FLAC Files (*.flac)");
    EXPECT_EQ(seen.suffix, "flac");
    EXPECT_NE(seen.title, "Select Video File") << "the save dialog has no title of the program's own";
    EXPECT_TRUE(idle());
}

TEST_F(LocalJob, ConvertsThenReportsSuccessAndReturnsToIdle)
{
    const auto output = dir.path / "holiday.mp3";
    pick_video_with_sound("holiday clip.mkv", output);
    // The state has to be sampled while the box is open, because the form is expected to be idle
    // again by the time the wait returns.
    bool busy_while_box_open = false;
    scripted.while_box_open = [&](const ScriptedDialogs::Shown&) {
        busy_while_box_open = !form.local_button->isEnabled() &&
                              form.loading_label->text() == "Downloading... Please wait.";
    };

    convert_local_video_to_audio(form, QStringLiteral("mp3"));
    // No events have been run by the test yet, so the form must already be busy when the call
    // returns.
    EXPECT_FALSE(idle());
    EXPECT_EQ(form.loading_label->text(), "Downloading... Please wait.");
    EXPECT_EQ(form.percentage_label->text(), "Download Progress: 0.00%");

    wait_for_box();
    const auto& box = scripted.shown.back();
    EXPECT_EQ(box.kind, "info") << box.text.toStdString();
    EXPECT_EQ(box.title, "Success");
    EXPECT_EQ(box.text, "Video file has been converted to audio.");
    EXPECT_TRUE(busy_while_box_open) << "the form left the busy state before the box was dismissed";
    EXPECT_TRUE(idle());
    EXPECT_EQ(form.percentage_label->text(), "Download Progress: 0.00%");

    std::string probe;
    // ffprobe prints one line per stream, so a single mp3 line also proves that the picture stream
    // was not carried over.
    ASSERT_EQ(run_program("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                      output.string()},
                          &probe),
              0);
    EXPECT_EQ(probe, "mp3\n");
}

TEST_F(LocalJob, AVideoWithoutSoundEndsInOneErrorBox)
{
    const auto video = dir.path / "silent.mp4";
    make_media(video, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v", "mpeg4"});
    scripted.open_answers = {QString::fromStdString(video.string())};
    scripted.save_answers = {path("silent.wav")};

    convert_local_video_to_audio(form, QStringLiteral("wav"));
    wait_for_box();
    // A second box would arrive late, so events run a little longer before the entries are
    // counted.
    run_events_for(50);

    ASSERT_EQ(scripted.shown.size(), 3u) << "expected exactly one box after the two dialogs";
    EXPECT_EQ(scripted.shown[2].kind, "error");
    EXPECT_EQ(scripted.shown[2].title, "Error");
    EXPECT_TRUE(scripted.shown[2].text.startsWith("An error occurred during local video conversion: "))
        << scripted.shown[2].text.toStdString();
    // The prefix alone would satisfy the check above; this one demands a reason after it.
    EXPECT_GT(scripted.shown[2].text.size(), QString("An error occurred during local video conversion: ").size())
        << "the box does not say what went wrong";
    EXPECT_TRUE(idle());
    EXPECT_FALSE(std::filesystem::exists(dir.path / "silent.wav"));
}

TEST_F(LocalJob, ClosingTheWindowLetsTheConversionFinishWithoutABox)
{
    const auto output = dir.path / "clip.flac";
    pick_video_with_sound("clip.mp4", output);

    convert_local_video_to_audio(form, QStringLiteral("flac"));
    fixture.window.reset();  // the user closes the window at once
    // The output is checked without polling, so the worker must be finished first. The events run
    // afterwards deliver whatever it left queued, which is when an unwanted box would appear.
    join_workers();
    run_events_for(50);

    EXPECT_TRUE(std::filesystem::exists(output)) << "closing the window lost the conversion";
    // The two entries are the open and the save dialog.
    EXPECT_EQ(scripted.shown.size(), 2u) << "a box was shown after the window had gone";
}
