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

// A page whose <video> shows `poster` (a server path) before it plays.
void write_page_with_poster(const std::filesystem::path& file, const std::string& poster)
{
    std::ofstream(file) << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>With Poster</title></head>\n"
                           "<body><video controls poster=\""
                        << poster << "\"><source src=\"clip.mp4\" type=\"video/mp4\"></video></body></html>\n";
}

struct Cover {
    int pictures = 0;  // attached-picture streams
    std::string codec;
    int width = 0;
    int height = 0;
    std::string comment;  // the container's comment tag
    std::string date;
};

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
        if (stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1) {
            ++cover.pictures;
            cover.codec = stream.value(QStringLiteral("codec_name")).toString().toStdString();
            cover.width = stream.value(QStringLiteral("width")).toInt();
            cover.height = stream.value(QStringLiteral("height")).toInt();
        }
    }
    const auto tags = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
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
    make_media(fixture.site.path / "poster.jpg", {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"});
    write_page_with_poster(fixture.site.path / "poster.html", "poster.jpg");
    const auto url = fixture.server->url("poster.html");
    for (const char* format : {"mp3", "m4a", "flac"}) {
        ASSERT_TRUE(fixture.convert(QString::fromStdString(url), QString::fromLatin1(format))) << format;
        ASSERT_EQ(fixture.dialogs.shown.back().kind, "info") << fixture.dialogs.shown.back().text.toStdString();
        const auto file = fixture.downloads() / (std::string("With Poster (1).") + format);
        ASSERT_TRUE(std::filesystem::exists(file)) << format;
        const Cover cover = cover_of(file);
        EXPECT_EQ(cover.pictures, 1) << format << ": the poster is not the file's cover";
        EXPECT_EQ(cover.codec, "mjpeg") << format;
        EXPECT_EQ(cover.width, 320) << format;
        EXPECT_EQ(cover.height, 240) << format;
        EXPECT_EQ(cover.comment, url) << format << ": the page's address is missing";
        EXPECT_EQ(cover.date.size(), 10u) << format << ": no upload date, or not as YYYY-MM-DD: " << cover.date;
    }
    EXPECT_EQ(files_under(fixture.home.path).size(), 3u) << "the thumbnail must not be left in Downloads";
}

TEST(OnlineJobCover, AThumbnailThatCannotBeHadCostsOnlyTheCover)
{
    OnlineJobFixture fixture;
    std::ofstream(fixture.site.path / "notes.jpg") << "<html>this is no picture</html>\n";
    write_page_with_poster(fixture.site.path / "text.html", "notes.jpg");
    write_page_with_poster(fixture.site.path / "missing.html", "missing.jpg");
    for (const char* page : {"text.html", "missing.html"}) {
        ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url(page)), "mp3")) << page;
        const auto& box = fixture.dialogs.shown.back();
        EXPECT_EQ(box.kind, "info") << page << ": " << box.text.toStdString();
        const auto files = files_under(fixture.home.path);
        ASSERT_EQ(files.size(), 1u) << page;
        EXPECT_EQ(probe(files.front()).audio_codec, "mp3") << page;
        EXPECT_EQ(cover_of(files.front()).pictures, 0) << page;
        std::filesystem::remove(files.front());
    }
}

}  // namespace
