// The online job gives the audio file the video's thumbnail as its cover,
// and the page's address and date as tags; a thumbnail that cannot be had
// costs only the cover.

#include "online_fixture.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// A page titled `title` whose <video> plays `media` and shows `poster`
// (server paths) before it plays.
void write_page_with_poster(const std::filesystem::path& file, const std::string& poster,
                            const std::string& media = "clip.mp4", const std::string& title = "With Poster")
{
    // The temporary stream closes at the end of the statement, so the page is complete on disk
    // before it is requested. The poster and media paths are relative to the page.
    std::ofstream(file) << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << title
                        << "</title></head>\n<body><video controls poster=\"" << poster << "\"><source src=\""
                        << media << "\"></video></body></html>\n";
}

// What ffprobe finds in a converted file. The defaults stand for absence: no pictures, zero sizes
// and empty tags.
struct Cover {
    int pictures = 0;  // attached-picture streams
    std::string codec;
    int width = 0;
    int height = 0;
    std::string comment;  // the container's comment tag
    std::string date;
};

// Reads the streams and container tags from ffprobe's JSON, and throws if ffprobe fails. With
// several pictures the last one's codec and size are kept, while the count gives the surplus away.
Cover cover_of(const std::filesystem::path& file)
{
    std::string json;
    if (run_program("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()}, &json) !=
        0) {
        throw std::runtime_error("ffprobe could not read " + file.string());
    }
    const auto root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    Cover cover;
    for (const auto& value : root.value(QStringLiteral("streams")).toArray()) {
        const auto stream = value.toObject();
        // A missing key reads as 0 here, so audio streams and streams without a disposition are
        // passed over.
        if (stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1) {
            ++cover.pictures;
            cover.codec = stream.value(QStringLiteral("codec_name")).toString().toStdString();
            cover.width = stream.value(QStringLiteral("width")).toInt();
            cover.height = stream.value(QStringLiteral("height")).toInt();
        }
    }
    const auto tags = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        // The case of tag names can differ between containers; lowering it makes DATE and date the
        // same key.
        const auto key = it.key().toLower();
        if (key == QStringLiteral("comment")) {
            cover.comment = it.value().toString().toStdString();
        } else if (key == QStringLiteral("date")) {
            cover.date = it.value().toString().toStdString();
        }
    }
    return cover;
}

TEST(OnlineJobCover, ThePostersPictureBecomesTheCover)
{
    OnlineJobFixture fixture;
    // A single frame of 320x240, the size the cover must still have after the conversion.
    make_media(fixture.site.path / "poster.jpg", {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"});
    make_media(fixture.site.path / "clip.webm",
               {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libopus", "-b:a", "64k"});
    // The MP4 has its index at its end, so it is converted once it is
    // complete; the WebM is converted while it arrives, with the details
    // yt-dlp gives before its download.
    for (const std::string media : {"clip.mp4", "slow/clip.webm"}) {
        // The extension without its dot goes into the title, so clip.mp4 gives "With Poster mp4"
        // and the mp3 is expected as "With Poster mp4 (1).mp3". Different titles keep the two
        // sources' results apart in the one downloads folder.
        const std::string title = "With Poster " + std::filesystem::path(media).extension().string().substr(1);
        // The second source overwrites the same page, so the address expected in the comment tag
        // stays the same.
        write_page_with_poster(fixture.site.path / "poster.html", "poster.jpg", media, title);
        const auto url = fixture.server->url("poster.html");
        for (const char* format : {"mp3", "m4a", "flac"}) {
            ASSERT_TRUE(fixture.convert(QString::fromStdString(url), QString::fromLatin1(format))) << format;
            ASSERT_EQ(fixture.dialogs.shown.back().kind, "info") << fixture.dialogs.shown.back().text.toStdString();
            const auto file = fixture.downloads() / (title + " (1)." + format);
            ASSERT_TRUE(std::filesystem::exists(file)) << media << " " << format;
            const Cover cover = cover_of(file);
            EXPECT_EQ(cover.pictures, 1) << media << " " << format << ": the poster is not the file's cover";
            // mjpeg is ffprobe's name for a JPEG picture.
            EXPECT_EQ(cover.codec, "mjpeg") << media << " " << format;
            EXPECT_EQ(cover.width, 320) << media << " " << format;
            EXPECT_EQ(cover.height, 240) << media << " " << format;
            EXPECT_EQ(cover.comment, url) << media << " " << format << ": the page's address is missing";
            // Only the length is checked, as the day is not known here: YYYY-MM-DD has 10
            // characters, a date without dashes 8 and a missing tag 0.
            EXPECT_EQ(cover.date.size(), 10u)
                << media << " " << format << ": no upload date, or not as YYYY-MM-DD: " << cover.date;
            EXPECT_EQ(probe(file).title, title + " (1)") << media << " " << format << ": the title tag is missing";
        }
    }
    // Two sources in three formats make six files; a leftover picture anywhere under the home
    // folder would be the seventh.
    EXPECT_EQ(files_under(fixture.home.path).size(), 6u) << "the thumbnail must not be left in Downloads";
}

TEST(OnlineJobCover, AThumbnailThatCannotBeHadCostsOnlyTheCover)
{
    OnlineJobFixture fixture;
    // The two pages fail in different ways: notes.jpg can be fetched but holds text, while
    // missing.jpg is never created.
    std::ofstream(fixture.site.path / "notes.jpg") << "<html>this is no picture</html>\n";
    write_page_with_poster(fixture.site.path / "text.html", "notes.jpg");
    write_page_with_poster(fixture.site.path / "missing.html", "missing.jpg");
    for (const char* page : {"text.html", "missing.html"}) {
        ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url(page)), "mp3")) << page;
        const auto& box = fixture.dialogs.shown.back();
        EXPECT_EQ(box.kind, "info") << page << ": " << box.text.toStdString();
        const auto files = files_under(fixture.home.path);
        // Exactly one file means that the audio was kept and the useless thumbnail was not left
        // beside it.
        ASSERT_EQ(files.size(), 1u) << page;
        EXPECT_EQ(probe(files.front()).audio_codec, "mp3") << page;
        EXPECT_EQ(cover_of(files.front()).pictures, 0) << page;
        // The next page must start from an empty folder, or its count of one would fail.
        std::filesystem::remove(files.front());
    }
}

}  // namespace
