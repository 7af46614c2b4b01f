// The online job and the user's files: it reads, changes and removes only
// what it made itself, never replaces a file in Downloads, fits any title
// into a file name, and leaves no working files behind however it ends.

#include "online_fixture.hpp"

#include "shell/workers.hpp"
#include "support/event_loop.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace {

// yt-dlp's generic extractor numbers the videos it finds on a page.
const std::string downloaded_title = std::string(OnlineJobFixture::page_title) + " (1)";

// Binary mode keeps the bytes as they are on every platform, so comparing the text before and
// after a job shows any change at all. A file that cannot be opened gives an empty string rather
// than an error.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// With csv=p=0 ffprobe prints the bare number of seconds and a newline. std::stod reads the
// leading number, ignores what follows it, and throws when the output does not begin with one.
double duration_of(const std::filesystem::path& file)
{
    std::string out;
    run_program("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()}, &out);
    return std::stod(out);
}

// Every entry under `folder`, folders included, so a working folder left
// behind shows even when it is empty; sorted.
std::vector<std::filesystem::path> entries_under(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    // The iterator's order is unspecified, and the tests compare the whole list with ==.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. front() needs at
// least one box, so call this only after convert() has returned true, which it does only once a
// box was added. The reference points into the fixture.
const ScriptedDialogs::Shown& only_box(const OnlineJobFixture& fixture)
{
    EXPECT_EQ(fixture.dialogs.shown.size(), 1u);
    return fixture.dialogs.shown.front();
}

TEST(OnlineFileSafety, AUsersFileWithTheDownloadsNameIsNeitherUsedNorTouched)
{
    OnlineJobFixture fixture;
    std::filesystem::create_directories(fixture.downloads());
    // The user's own, different clip under the name yt-dlp gives the page's video.
    const auto users_clip = fixture.downloads() / (downloaded_title + ".mp4");
    // Three seconds at 300 Hz against the page's one second at 440 Hz: the length of the result
    // below tells which of the two clips was converted.
    make_media(users_clip, {"-f", "lavfi", "-i", "sine=frequency=300:duration=3", "-c:a", "aac"});
    const auto before = contents(users_clip);

    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("video.html")), "mp3"));
    EXPECT_EQ(only_box(fixture).kind, "info") << only_box(fixture).text.toStdString();
    EXPECT_EQ(contents(users_clip), before) << "the user's file was changed";
    const auto result = fixture.downloads() / (downloaded_title + ".mp3");
    // The order is that of the sorted list: a folder comes before what it holds, and ".mp3" before
    // ".mp4". Folders are listed too, so a leftover working folder would make the lists differ.
    EXPECT_EQ(entries_under(fixture.home.path),
              (std::vector<std::filesystem::path>{fixture.downloads(), result, users_clip}));
    EXPECT_NEAR(duration_of(result), 1.0, 0.1) << "the audio is not the page's one-second clip";
}

TEST(OnlineFileSafety, AnExistingResultIsKeptAndTheNewOneGetsTheNextNumber)
{
    OnlineJobFixture fixture;
    std::filesystem::create_directories(fixture.downloads());
    const auto earlier = fixture.downloads() / (downloaded_title + ".flac");
    std::ofstream(earlier) << "an earlier conversion";

    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("video.html")), "flac"));
    // The same page a second time, without removing anything: the first run meets the earlier file
    // and takes (2), this one meets both and takes (3).
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("video.html")), "flac"));
    EXPECT_EQ(contents(earlier), "an earlier conversion");
    const auto second = fixture.downloads() / (downloaded_title + " (2).flac");
    const auto third = fixture.downloads() / (downloaded_title + " (3).flac");
    // "Tiny Tone (1) (2).flac" sorts before "Tiny Tone (1).flac" because a space comes before a
    // dot, so the earlier file is last.
    EXPECT_EQ(entries_under(fixture.home.path),
              (std::vector<std::filesystem::path>{fixture.downloads(), second, third, earlier}));
    EXPECT_EQ(probe(third).audio_codec, "flac");
}

TEST(OnlineFileSafety, TitlesOfAnyLengthFitTheFileSystem)
{
    const std::string ascii(300, 'x');
    std::string cjk;
    for (int i = 0; i < 300; ++i) {
        cjk += "音";
    }
    for (const auto& title : {ascii, cjk}) {
        // A fresh home for each title, so that the count of entries below is that of a single job.
        OnlineJobFixture fixture;
        write_video_page(fixture.site.path / "long.html", title, "clip.mp4");
        ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("long.html")), "ogg"));
        EXPECT_EQ(only_box(fixture).kind, "info") << only_box(fixture).text.toStdString();
        const auto entries = entries_under(fixture.home.path);
        // The Downloads folder and one file in it; the folder sorts first, so back() is the file.
        ASSERT_EQ(entries.size(), 2u);
        const auto name = entries.back().filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.ends_with(".ogg")) << name;
        // Without the four bytes of ".ogg" the name must be a plain beginning of the title. Both
        // titles are longer than 255 bytes (300 and 900), so the " (1)" at the end of the
        // downloaded title is cut away.
        EXPECT_TRUE(title.starts_with(name.substr(0, name.size() - 4))) << name;
        // Thirty bytes are ten whole characters of the CJK title, at three bytes each, so the
        // comparison does not split one.
        EXPECT_EQ(probe(entries.back()).title.substr(0, 30), (title + " (1)").substr(0, 30));
    }
}

struct FailureCase {
    const char* name;
    const char* page_media;  // the <video> source, a server path
};

// GoogleTest finds this by argument lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class OnlineWorkingFolder : public testing::TestWithParam<FailureCase> {};

TEST_P(OnlineWorkingFolder, IsGoneAfterAFailure)
{
    OnlineJobFixture fixture;
    // Served under a video's name, but nothing in it can be read as media: the download succeeds
    // and the conversion has to fail.
    std::ofstream(fixture.site.path / "noise.mp4") << std::string(100000, 'z');
    write_video_page(fixture.site.path / "failing.html", "Failing", GetParam().page_media);
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("failing.html")), "mp3"));
    EXPECT_EQ(only_box(fixture).kind, "error");
    // Downloads itself stays; a working folder, even an empty one, would be a second entry.
    EXPECT_EQ(entries_under(fixture.home.path), std::vector<std::filesystem::path>{fixture.downloads()});
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineWorkingFolder,
                         testing::Values(FailureCase{"ConnectionClosedHalfway", "broken/clip.mp4"},
                                         FailureCase{"DownloadIsNoMedia", "noise.mp4"}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(OnlineFileSafety, ALiveStreamEndsInTheErrorBoxBeforeAnythingIsDownloaded)
{
    OnlineJobFixture fixture;
    // A playlist without its end marker: a broadcast still going on.
    make_media(fixture.site.path / "live.m3u8",
               {"-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:a", "aac", "-f", "hls", "-hls_time", "2",
                "-hls_list_size", "0", "-hls_flags", "omit_endlist"});
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("live.m3u8")), "mp3"));
    const auto& box = only_box(fixture);
    // A finished conversion means this yt-dlp took the playlist for an ordinary one, so the
    // refusal cannot be observed and the test is skipped rather than failed.
    if (box.kind == "info") {
        GTEST_SKIP() << "this yt-dlp does not report a playlist without an end as live";
    }
    EXPECT_EQ(box.kind, "error");
    // yt-dlp skips the broadcast itself; the user is still told why nothing came.
    EXPECT_EQ(box.text.toStdString(),
              "An error occurred during YouTube conversion: this video is a live stream, and a live stream cannot be "
              "converted while it is being broadcast; try again once it has ended");
    EXPECT_EQ(entries_under(fixture.home.path), std::vector<std::filesystem::path>{fixture.downloads()});
}

}  // namespace
