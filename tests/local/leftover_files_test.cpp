// What a copy of the program that was killed leaves beside a destination:
// the next local job into that folder removes it, and only it. A copy still
// at work keeps its temporary file, and nothing of the user's is touched,
// however much its name looks like one of the program's.

#include "local/local_job.hpp"

#include "support/event_loop.hpp"
#include "support/form_fixture.hpp"
#include "support/media_fixtures.hpp"
#include "support/scripted_dialogs.hpp"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The temporary files of the engine ("corvelle-<16 hex digits>.part") in `folder`.
std::set<std::filesystem::path> temporary_files_in(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("corvelle-") && name.ends_with(".part")) {
            found.insert(entry.path());
        }
    }
    return found;
}

struct LocalLeftovers : testing::Test {
    FormFixture fixture;
    Form& form = fixture.form;
    ScriptedDialogs scripted;
    TempDir dir;

    // Runs the local job, as the user starts it, from a one-second video to
    // `output`; returns the text of its closing box, "info: ..." or "error: ...".
    std::string convert_into(const std::filesystem::path& output)
    {
        const auto video = dir.path / "clip.mkv";
        if (!std::filesystem::exists(video)) {
            make_media(video, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
        }
        scripted.shown.clear();
        scripted.open_answers = {QString::fromStdString(video.string())};
        scripted.save_answers = {QString::fromStdString(output.string())};
        convert_local_video_to_audio(form, QStringLiteral("mp3"));
        const bool reported = run_events_until(
            [this] {
                return !scripted.shown.empty() &&
                       (scripted.shown.back().kind == "info" || scripted.shown.back().kind == "error");
            },
            60000);
        if (!reported) {
            return "(the job never reported)";
        }
        return (scripted.shown.back().kind + ": " + scripted.shown.back().text).toStdString();
    }
};

// A second copy of the program converting its standard input, which the
// test feeds: it stays at work, its temporary file open, until the source
// ends or the process is killed.
struct CopyConvertingInput {
    explicit CopyConvertingInput(const std::filesystem::path& output)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(SECOND_COPY_PROGRAM),
                      {QStringLiteral("convert"), QStringLiteral("/dev/stdin"), QString::fromStdString(output.string()),
                       QStringLiteral("mp3")});
        process.waitForStarted();
    }
    ~CopyConvertingInput()
    {
        process.kill();
        process.waitForFinished();
    }

    QProcess process;
};

// Waits until `folder` holds a temporary file of the engine not in `known`,
// and returns it (empty when none came).
std::filesystem::path wait_for_new_temporary_file(const std::filesystem::path& folder,
                                                  const std::set<std::filesystem::path>& known)
{
    std::filesystem::path found;
    run_events_until(
        [&] {
            for (const auto& file : temporary_files_in(folder)) {
                if (!known.contains(file)) {
                    found = file;
                    return true;
                }
            }
            return false;
        },
        30000);
    return found;
}

TEST_F(LocalLeftovers, AKilledCopysTemporaryFileGoesWhileARunningCopysStays)
{
    const auto music = dir.path / "Music";
    std::filesystem::create_directory(music);
    const auto source = dir.path / "long.wav";
    make_media(source, {"-f", "lavfi", "-i", "sine=frequency=330:duration=60:sample_rate=44100", "-ac", "2"});
    const QByteArray wav = QByteArray::fromStdString(contents(source));
    const auto first_part = wav.left(1 << 20);

    CopyConvertingInput killed(music / "killed.mp3");
    killed.process.write(first_part);
    const auto killed_file = wait_for_new_temporary_file(music, {});
    ASSERT_FALSE(killed_file.empty()) << "the first copy never started writing: "
                                      << killed.process.readAll().toStdString();
    killed.process.kill();
    ASSERT_TRUE(killed.process.waitForFinished());
    ASSERT_TRUE(std::filesystem::exists(killed_file));

    CopyConvertingInput running(music / "running.mp3");
    running.process.write(first_part);
    const auto running_file = wait_for_new_temporary_file(music, {killed_file});
    ASSERT_FALSE(running_file.empty()) << "the second copy never started writing: "
                                       << running.process.readAll().toStdString();

    EXPECT_EQ(convert_into(music / "song.mp3"), "info: Video file has been converted to audio.");
    EXPECT_FALSE(std::filesystem::exists(killed_file)) << "the killed copy's temporary file was left";
    EXPECT_TRUE(std::filesystem::exists(running_file)) << "the running copy's temporary file was taken away";

    running.process.write(wav.mid(first_part.size()));
    running.process.closeWriteChannel();
    ASSERT_TRUE(run_events_until([&] { return running.process.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(running.process.readAll().trimmed().toStdString(), "done");
    EXPECT_EQ(names_in(music), (std::set<std::string>{"running.mp3", "song.mp3"}));
    std::string duration;
    run_program("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                            (music / "running.mp3").string()},
                &duration);
    EXPECT_NEAR(std::stod(duration.empty() ? "0" : duration), 60.0, 0.2) << "the running copy's file is not whole";
}

// Entries whose names look like the program's own but are not of exactly
// its pattern, or are of another kind, belong to someone else.
TEST_F(LocalLeftovers, AreKnownByTheirExactNameAndKindAlone)
{
    enum class kind { folder, file, link_to_folder, link_to_file, dangling_link, fifo };
    struct row {
        const char* name;
        kind made;
        bool removed;
    };
    const row rows[] = {
        {".corvelle-0123abcd", kind::folder, true},
        {"corvelle-0123456789abcdef.part", kind::file, true},
        {".corvelle-0123abcd9", kind::folder, false},   // nine digits
        {".corvelle-0123abc", kind::folder, false},     // seven
        {".corvelle-0123ABCD", kind::folder, false},    // upper case
        {".corvelle-0123abcg", kind::folder, false},    // not hex
        {"corvelle-0123abcd", kind::folder, false},     // no dot
        {".corvelle-0123abcd.part", kind::folder, false},
        {".corvelle-89abcdef", kind::file, false},      // a file where a folder is expected
        {".corvelle-aaaabbbb", kind::link_to_folder, false},
        {".corvelle-ccccdddd", kind::dangling_link, false},
        {".corvelle-eeeeffff", kind::fifo, false},
        {"corvelle-fedcba9876543210.part", kind::folder, false},  // a folder where a file is expected
        {"corvelle-0123456789abcde.part", kind::file, false},     // fifteen digits
        {"corvelle-0123456789abcdef0.part", kind::file, false},   // seventeen
        {"corvelle-0123456789ABCDEF.part", kind::file, false},
        {"corvelle-0123456789abcdef.part.mp3", kind::file, false},
        {"corvelle-0123456789abcdef.Part", kind::file, false},
        {".corvelle-0123456789abcdef.part", kind::file, false},
        {"corvelle-1111222233334444.part", kind::link_to_file, false},
        {"corvelle-5555666677778888.part", kind::fifo, false},
        {"song.mp3.part", kind::file, false},
    };
    const auto music = dir.path / "Music";
    const auto elsewhere = dir.path / "elsewhere";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(elsewhere / "folder");
    std::ofstream(elsewhere / "folder" / "keep.txt") << "the user's";
    std::ofstream(elsewhere / "file.txt") << "the user's";
    for (const row& r : rows) {
        const auto path = music / r.name;
        switch (r.made) {
        case kind::folder:
            std::filesystem::create_directories(path / "inner");
            std::ofstream(path / "00001.mp4.part") << "downloaded";
            std::ofstream(path / "inner" / "file") << "x";
            break;
        case kind::file:
            std::ofstream(path) << "written";
            break;
        case kind::link_to_folder:
            std::filesystem::create_directory_symlink(elsewhere / "folder", path);
            break;
        case kind::link_to_file:
            std::filesystem::create_symlink(elsewhere / "file.txt", path);
            break;
        case kind::dangling_link:
            std::filesystem::create_symlink(elsewhere / "nothing", path);
            break;
        case kind::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        }
    }

    EXPECT_EQ(convert_into(music / "song.mp3"), "info: Video file has been converted to audio.");

    for (const row& r : rows) {
        const auto status = std::filesystem::symlink_status(music / r.name);
        EXPECT_EQ(std::filesystem::exists(status), !r.removed)
            << r.name << (r.removed ? " was left" : " was removed");
    }
    EXPECT_EQ(contents(music / ".corvelle-0123abcd9" / "00001.mp4.part"), "downloaded");
    EXPECT_EQ(contents(elsewhere / "folder" / "keep.txt"), "the user's");
    EXPECT_EQ(contents(elsewhere / "file.txt"), "the user's");
    EXPECT_EQ(names_in(music).size(), std::size(rows) - 2 + 1) << "the job's own result, and no other file";
}

}  // namespace
