// The online job converting the download while yt-dlp still writes it: however
// the download goes (slowly, stalling, cut off and resumed or started again,
// in a container that cannot be read before it is complete), the user gets the
// audio the finished file gives, and nothing else is left behind.

#include "online_fixture.hpp"

#include "audio/extract_audio.hpp"
#include "support/event_loop.hpp"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace {

struct StreamCase {
    const char* name;
    const char* media;        // the file on the site
    const char* server_path;  // how the server sends it
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

// Noise at a high bitrate, so that a slow download lasts long enough to be
// watched, in the containers a site serves audio in.
void make_site_media(const std::filesystem::path& site)
{
    const std::vector<std::string> noise{"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=48000:a=0.3", "-ac", "2"};
    auto with = [&noise](std::vector<std::string> more) {
        auto arguments = noise;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    make_media(site / "clip.webm", with({"-c:a", "libopus", "-b:a", "510k"}));
    // ffmpeg writes an MP4's index after its media unless asked otherwise.
    make_media(site / "late_index.mp4", with({"-c:a", "aac", "-b:a", "256k"}));
    make_media(site / "early_index.mp4", with({"-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart"}));
    // An MP3 served as it is, as a podcast's episode: its LAME header says
    // how much of the last frame is the encoder's padding.
    make_media(site / "episode.mp3", with({"-c:a", "libmp3lame", "-b:a", "320k"}));
    // An Ogg stream with chapters, whose length only its last page tells.
    const auto chapters = site / "chapters.txt";
    std::ofstream(chapters) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=10000\ntitle=One\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=10000\nEND=20000\ntitle=Two\n";
    make_media(site / "chapters.opus", {"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=48000:a=0.3", "-i",
                                        chapters.string(), "-map_chapters", "1", "-ac", "2", "-c:a", "libopus",
                                        "-b:a", "510k"});
    // An M4A whose chapters are only in a chapter track, as podcast tools
    // write it: ffmpeg's Nero chapter list made free space.
    const auto chapter_track = site / "chapter_track.m4a";
    make_media(chapter_track, {"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=48000:a=0.3", "-i", chapters.string(),
                               "-map_chapters", "1", "-ac", "2", "-c:a", "aac", "-b:a", "256k", "-movflags",
                               "+faststart"});
    std::fstream file(chapter_track, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    file.seekp(static_cast<std::streamoff>(bytes.find("chpl")));
    file.write("free", 4);
    // An MP3 whose only tag is the ID3v1 tag at its end.
    make_media(site / "tagged_at_end.mp3", with({"-c:a", "libmp3lame", "-b:a", "320k", "-id3v2_version", "0"}));
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, 4, "Tune");
    std::ofstream(site / "tagged_at_end.mp3", std::ios::binary | std::ios::app) << tag;
}

// The chapters a file carries, as ffprobe lists them.
std::string chapters_of(const std::filesystem::path& file)
{
    std::string output;
    const int status = run_program(
        "ffprobe", {"-v", "error", "-show_entries", "chapter=start_time,end_time:chapter_tags=title", "-of", "csv",
                    file.string()},
        &output);
    return status == 0 ? output : "ffprobe failed on " + file.string();
}

class StreamedJob : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamedJob, EndsInTheAudioOfTheFinishedFileAndNothingElse)
{
    const auto& given = GetParam();
    OnlineJobFixture fixture;
    make_site_media(fixture.site.path);
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url(std::string(given.server_path) + given.media)),
                                "flac"))
        << "the job never reported back, or the window stayed busy";

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    const auto stem = std::filesystem::path(given.media).stem().string();
    const auto result = fixture.downloads() / (stem + ".flac");
    ASSERT_EQ(files_under(fixture.home.path), std::vector<std::filesystem::path>{result})
        << "the user should find exactly the audio file in Downloads, nothing of the download or its conversion";

    TempDir by_hand;
    audio::extract_audio(fixture.site.path / given.media, by_hand.path / "finished.flac", "flac");
    EXPECT_EQ(decoded_audio(result), decoded_audio(by_hand.path / "finished.flac"))
        << "the audio differs from what the finished download gives";
    EXPECT_EQ(chapters_of(result), chapters_of(by_hand.path / "finished.flac"))
        << "the chapters differ from what the finished download gives";
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, StreamedJob,
    testing::Values(StreamCase{"AtOnce", "clip.webm", ""}, StreamCase{"Slowly", "clip.webm", "slow/"},
                    StreamCase{"StallingHalfway", "clip.webm", "stall/"},
                    StreamCase{"CutOffAndResumed", "clip.webm", "resume/"},
                    StreamCase{"CutOffAndStartedAgain", "clip.webm", "restart/"},
                    StreamCase{"Mp4IndexFirst", "early_index.mp4", "slow/"},
                    StreamCase{"Mp4IndexAtTheEnd", "late_index.mp4", "slow/"},
                    StreamCase{"Mp3AsItIs", "episode.mp3", "slow/"},
                    StreamCase{"OggWithChapters", "chapters.opus", "slow/"},
                    StreamCase{"Mp4ChapterTrack", "chapter_track.m4a", "slow/"},
                    StreamCase{"Mp3TaggedOnlyAtTheEnd", "tagged_at_end.mp3", "slow/"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Sources of two minutes and more are encoded in segments on every core
// while they arrive; the file is the one the finished download gives.
TEST(StreamedJob, ALongSourceIsEncodedInSegmentsAsItArrives)
{
    OnlineJobFixture fixture;
    make_media(fixture.site.path / "long.webm",
               {"-f", "lavfi", "-i", "anoisesrc=d=130:c=pink:r=48000:a=0.2", "-c:a", "libopus", "-b:a", "48k"});
    for (const char* format : {"mp3", "flac"}) {
        ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("slow/long.webm")), format)) << format;
        EXPECT_EQ(fixture.dialogs.shown.back().kind, "info") << fixture.dialogs.shown.back().text.toStdString();
        const auto result = fixture.downloads() / (std::string("long.") + format);
        ASSERT_EQ(files_under(fixture.home.path), std::vector<std::filesystem::path>{result});
        TempDir by_hand;
        const auto finished = by_hand.path / (std::string("finished.") + format);
        audio::extract_audio(fixture.site.path / "long.webm", finished, format);
        EXPECT_EQ(decoded_audio(result), decoded_audio(finished)) << format;
        std::filesystem::remove(result);
    }
}

// yt-dlp downloads an HLS stream of AAC as MPEG-TS under the MP4 name the
// stream is announced with, and is told to leave it so: the engine reads the
// MPEG-TS it is, whatever its name says.
TEST(StreamedJob, AnHlsDownloadIsConvertedAsItArrived)
{
    OnlineJobFixture fixture;
    make_media(fixture.site.path / "fixed.m3u8", {"-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:a", "aac",
                                                  "-f", "hls", "-hls_time", "2", "-hls_list_size", "0"});
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("fixed.m3u8")), "mp3"));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    const auto result = fixture.downloads() / "fixed.mp3";
    ASSERT_EQ(files_under(fixture.home.path), std::vector<std::filesystem::path>{result});
    const auto info = probe(result);
    EXPECT_EQ(info.audio_codec, "mp3");
    EXPECT_EQ(info.title, "fixed");
}

// A DASH stream of AAC, as sites serve their audio: yt-dlp writes its
// fragmented MP4 into one file, which the engine reads as it is while it
// arrives. yt-dlp is told to run no fix-up on it: its m4a fix-up (ffmpeg
// writing the file anew as a plain MP4) would replace the file the engine has
// just read, which would then be converted a second time.
TEST(StreamedJob, ADashDownloadIsConvertedOnceAsItArrives)
{
    OnlineJobFixture fixture;
    const auto dash = fixture.site.path / "dash";
    std::filesystem::create_directories(dash);
    // 19 seconds, so that the last of the 2-second fragments is not one the
    // manifest's duration leaves out.
    make_media(dash / "audio.mpd", {"-f", "lavfi", "-i", "anoisesrc=d=19:c=pink:r=48000:a=0.3", "-ac", "2", "-c:a",
                                    "aac", "-b:a", "256k", "-f", "dash", "-seg_duration", "2", "-use_template", "1",
                                    "-use_timeline", "0"});
    // What yt-dlp writes: the initialisation segment, then every fragment.
    std::vector<std::filesystem::path> segments;
    for (const auto& entry : std::filesystem::directory_iterator(dash)) {
        if (entry.path().extension() == ".m4s") {
            segments.push_back(entry.path());
        }
    }
    std::sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
        return a.filename().string().starts_with("init") > b.filename().string().starts_with("init") ||
               (a.filename().string().starts_with("init") == b.filename().string().starts_with("init") && a < b);
    });
    TempDir by_hand;
    const auto download = by_hand.path / "download.m4a";
    {
        std::ofstream joined(download, std::ios::binary);
        for (const auto& segment : segments) {
            std::ifstream in(segment, std::ios::binary);
            joined << in.rdbuf();
        }
    }
    // Every ffmpeg that yt-dlp runs on a file leaves a line here.
    TempDir bin;
    const auto ffmpeg_runs = bin.path / "runs.txt";
    std::ofstream(bin.path / "ffmpeg") << "#!/bin/sh\ncase \" $* \" in *' -i '*) echo \"$*\" >> '"
                                       << ffmpeg_runs.string() << "';; esac\nexec /usr/bin/ffmpeg \"$@\"\n";
    std::filesystem::permissions(bin.path / "ffmpeg", std::filesystem::perms::owner_all);
    const auto saved_path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path.string()) + ":" + saved_path);
    const bool reported = fixture.convert(QString::fromStdString(fixture.server->url("slow/dash/audio.mpd")), "m4a");
    qputenv("PATH", saved_path);
    ASSERT_TRUE(reported);
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    const auto result = fixture.downloads() / "audio.m4a";
    ASSERT_EQ(files_under(fixture.home.path), std::vector<std::filesystem::path>{result});
    EXPECT_FALSE(std::filesystem::exists(ffmpeg_runs)) << "yt-dlp rewrote the download with ffmpeg";
    audio::extract_audio(download, by_hand.path / "finished.m4a", "m4a");
    EXPECT_EQ(decoded_audio(result), decoded_audio(by_hand.path / "finished.m4a"))
        << "the audio differs from what the download gives";
    EXPECT_EQ(probe(result).audio_codec, "aac");
}

// The conversion really runs beside the download: its unfinished output is
// in the working folder while yt-dlp still writes its ".part" file.
TEST(StreamedJob, ConvertsWhileTheDownloadArrives)
{
    OnlineJobFixture fixture;
    make_site_media(fixture.site.path);
    SideBySideWatch watch(fixture.downloads());
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("slow/clip.webm")), "mp3"));
    watch.timer.stop();
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    EXPECT_TRUE(watch.seen) << "the conversion waited for the whole download";
}

}  // namespace
