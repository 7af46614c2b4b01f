// A full disk is told by the folder or file the user knows (Downloads, the
// chosen destination), never by one of the program's hidden working files,
// and the job leaves nothing on it. Each case writes onto a small tmpfs that
// the test mounts; this program runs in a mount namespace of its own
// (in_own_mount_namespace.sh), so no mount outlives it.

#include "online_fixture.hpp"

#include "files/disk_full.hpp"
#include "local/local_job.hpp"
#include "online/free_name.hpp"
#include "support/event_loop.hpp"
#include "support/form_fixture.hpp"
#include "support/media_fixtures.hpp"
#include "support/scripted_dialogs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A tmpfs mounted on `folder` (made if missing) for the object's life.
// `options`: tmpfs's, e.g. "size=1m" or "nr_inodes=1" (only its own root).
struct SmallDisk {
    SmallDisk(std::filesystem::path mount_point, const std::string& options) : folder(std::move(mount_point))
    {
        std::filesystem::create_directories(folder);
        std::string output;
        if (run_program("mount", {"-t", "tmpfs", "-o", options, "tmpfs", folder.string()}, &output) != 0) {
            throw std::runtime_error("cannot mount a tmpfs on " + folder.string() + ": " + output);
        }
    }
    ~SmallDisk() { run_program("umount", {folder.string()}); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    std::filesystem::path folder;
};

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

struct FullDiskCase {
    const char* name;
    const char* disk;  // the tmpfs's options
    std::vector<std::string> source;  // ffmpeg's arguments for the source
    const char* extension;            // of the source
    const char* format;               // the audio format chosen
};

void PrintTo(const FullDiskCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<std::string> tone_20s = {"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a", "aac",
                                           "-b:a", "64k"};
const std::vector<std::string> noise_150s = {"-f", "lavfi", "-i", "anoisesrc=duration=150:sample_rate=44100",
                                             "-ac", "2", "-c:a", "aac", "-b:a", "128k"};

class LocalJobOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(LocalJobOnAFullDisk, NamesTheDestinationAndLeavesNothing)
{
    const FullDiskCase& row = GetParam();
    TempDir dir;
    const auto source = cached_media(std::string("full-disk-source-") + row.name + "." + row.extension, row.source);
    FormFixture fixture;
    ScriptedDialogs scripted;
    const SmallDisk disk(dir.path / "Music", row.disk);
    const auto destination = disk.folder / (std::string("song.") + row.format);
    scripted.open_answers = {QString::fromStdString(source.string())};
    scripted.save_answers = {QString::fromStdString(destination.string())};

    convert_local_video_to_audio(fixture.form, QString::fromStdString(row.format));
    ASSERT_TRUE(run_events_until([&] { return !scripted.shown.empty() && scripted.shown.back().kind == "error"; },
                                 120000))
        << "no error box; the last box: " << (scripted.shown.empty() ? "none" : scripted.shown.back().text.toStdString());

    EXPECT_EQ(scripted.shown.back().text.toStdString(),
              "An error occurred during local video conversion: the disk is full, so \"" + destination.string() +
                  "\" cannot be written; make room on the disk and try again");
    EXPECT_TRUE(names_in(disk.folder).empty()) << "the job left a file on the full disk";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalJobOnAFullDisk,
    testing::Values(FullDiskCase{"NoRoomForTheTemporaryFile", "nr_inodes=1", tone_20s, "m4a", "mp3"},
                    FullDiskCase{"OneEncoder", "size=1m", tone_20s, "m4a", "wav"},
                    FullDiskCase{"Segments", "size=1m", noise_150s, "m4a", "flac"},
                    FullDiskCase{"PacketsCopied", "size=1m", noise_150s, "m4a", "m4a"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

class OnlineJobOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(OnlineJobOnAFullDisk, NamesDownloadsAndLeavesNothing)
{
    const FullDiskCase& row = GetParam();
    OnlineJobFixture fixture;
    const auto media = std::string("media.") + row.extension;
    make_media(fixture.site.path / media, row.source);
    write_video_page(fixture.site.path / "page.html", "Filling", media);
    const SmallDisk disk(fixture.downloads(), row.disk);

    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("page.html")), row.format));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().text.toStdString(),
              "An error occurred during YouTube conversion: the disk holding the folder \"" +
                  fixture.downloads().string() + "\" is full; make room on it and try again");
    EXPECT_TRUE(names_in(disk.folder).empty()) << "the job left a file on the full disk";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnlineJobOnAFullDisk,
    testing::Values(FullDiskCase{"NoRoomForTheWorkingFolder", "nr_inodes=1", tone_20s, "m4a", "mp3"},
                    FullDiskCase{"TheAudioDoesNotFit", "size=1m", tone_20s, "m4a", "wav"},
                    // yt-dlp's own write fails.
                    FullDiskCase{"TheDownloadDoesNotFit", "size=1m",
                                 {"-f", "lavfi", "-i", "anoisesrc=duration=30", "-c:a", "pcm_s16le"}, "wav", "mp3"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Claiming the result's name in Downloads is the online job's last write.
TEST(FreeNameOnAFullDisk, IsToldAsAFullDisk)
{
    TempDir dir;
    const SmallDisk disk(dir.path / "Downloads", "nr_inodes=1");
    EXPECT_THROW(online::claim_free_name(disk.folder, "song", "mp3"), files::disk_full);
}

}  // namespace
