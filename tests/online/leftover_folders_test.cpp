// What a copy of the program that was killed mid-download leaves in
// Downloads (its working folder, with yt-dlp's partial download in it) goes
// with the next online job; the working folder of a copy still downloading
// stays, and that copy finishes its job.

#include "online_fixture.hpp"

#include "support/event_loop.hpp"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace {

// The working folders in `folder` that hold a download under way.
std::set<std::filesystem::path> downloading_folders_in(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.path().filename().string().starts_with(".corvelle-") || !entry.is_directory()) {
            continue;
        }
        for (const auto& inner : std::filesystem::directory_iterator(entry.path(), error)) {
            if (inner.path().extension() == ".part") {
                found.insert(entry.path());
            }
        }
    }
    return found;
}

// A second copy of the program running the online job on `url`.
struct CopyDownloading {
    explicit CopyDownloading(const std::string& url)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(SECOND_COPY_PROGRAM),
                      {QStringLiteral("online"), QString::fromStdString(url), QStringLiteral("mp3")});
        process.waitForStarted();
    }
    ~CopyDownloading()
    {
        process.kill();
        process.waitForFinished();
    }

    QProcess process;
};

// Waits until `folder` holds a working folder with a download under way that
// is not in `known`, and returns it (empty when none came).
std::filesystem::path wait_for_new_download(const std::filesystem::path& folder,
                                            const std::set<std::filesystem::path>& known)
{
    std::filesystem::path found;
    run_events_until(
        [&] {
            for (const auto& working : downloading_folders_in(folder)) {
                if (!known.contains(working)) {
                    found = working;
                    return true;
                }
            }
            return false;
        },
        30000);
    return found;
}

TEST(OnlineLeftovers, AKilledCopysFolderGoesWhileARunningCopysFolderStays)
{
    OnlineJobFixture fixture;
    // 11 MB, which the server's /slow/ sends at 1 MiB a second; under /held/,
    // the second copy's download waits halfway until this test lets it end,
    // so that it is still under way whatever the machine's load.
    make_media(fixture.site.path / "long.wav",
               {"-f", "lavfi", "-i", "sine=frequency=330:duration=60:sample_rate=48000", "-ac", "2"});
    write_video_page(fixture.site.path / "long.html", "Long Tone", "slow/long.wav");
    write_video_page(fixture.site.path / "held.html", "Long Tone", "held/long.wav");
    const auto long_page = fixture.server->url("long.html");

    CopyDownloading killed(long_page);
    const auto killed_folder = wait_for_new_download(fixture.downloads(), {});
    ASSERT_FALSE(killed_folder.empty()) << "the first copy never started downloading: "
                                        << killed.process.readAll().toStdString();
    killed.process.kill();
    ASSERT_TRUE(killed.process.waitForFinished());

    CopyDownloading running(fixture.server->url("held.html"));
    const auto running_folder = wait_for_new_download(fixture.downloads(), {killed_folder});
    ASSERT_FALSE(running_folder.empty()) << "the second copy never started downloading: "
                                         << running.process.readAll().toStdString();

    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("video.html")), "mp3"));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    EXPECT_FALSE(std::filesystem::exists(killed_folder)) << "the killed copy's working folder was left";
    EXPECT_TRUE(std::filesystem::exists(running_folder)) << "the running copy's working folder was taken away";

    std::ofstream(fixture.site.path / "long.wav.go").put('\n');
    ASSERT_TRUE(run_events_until([&] { return running.process.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(running.process.readAll().trimmed().toStdString(), "done");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.downloads())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Long Tone (1).mp3", std::string(OnlineJobFixture::page_title) + " (1).mp3"}));
}

}  // namespace
