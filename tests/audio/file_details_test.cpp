// What the audio file carries besides the audio: the front cover, the
// chapters and the tags, format by format, read back with ffprobe.

#include "audio_fixtures.hpp"

#include "audio/cover_image.hpp"
#include "audio/extract_audio.hpp"
#include "support/media_fixtures.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct picture_found {
    std::string codec;  // "mjpeg" or "png"
    int width = 0;
    int height = 0;
};

struct chapter_found {
    double start = 0;
    double end = 0;
    std::string title;
};

// What ffprobe finds in an audio file besides the audio.
struct details_found {
    std::optional<picture_found> cover;
    std::vector<chapter_found> chapters;
    QJsonObject tags;  // the container's, keys as written

    std::string tag(const char* key) const
    {
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0) {
                return it.value().toString().toStdString();
            }
        }
        return {};
    }
};

details_found probe_details(const std::filesystem::path& file)
{
    std::string json;
    const int status = run_program("ffprobe",
                                   {"-v", "error", "-show_chapters", "-show_streams", "-show_format", "-of", "json",
                                    file.string()},
                                   &json);
    if (status != 0) {
        throw std::runtime_error("ffprobe could not read " + file.string() + ": " + json);
    }
    const auto root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    details_found found;
    for (const auto& value : root.value(QLatin1String("streams")).toArray()) {
        const auto stream = value.toObject();
        if (stream.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() == 1) {
            found.cover = picture_found{stream.value(QLatin1String("codec_name")).toString().toStdString(),
                                        stream.value(QLatin1String("width")).toInt(),
                                        stream.value(QLatin1String("height")).toInt()};
        }
    }
    for (const auto& value : root.value(QLatin1String("chapters")).toArray()) {
        const auto item = value.toObject();
        found.chapters.push_back(
            {item.value(QLatin1String("start_time")).toString().toDouble(),
             item.value(QLatin1String("end_time")).toString().toDouble(),
             item.value(QLatin1String("tags")).toObject().value(QLatin1String("title")).toString().toStdString()});
    }
    found.tags = root.value(QLatin1String("format")).toObject().value(QLatin1String("tags")).toObject();
    // Ogg keeps its comments with the audio stream.
    for (const auto& value : root.value(QLatin1String("streams")).toArray()) {
        const auto stream = value.toObject();
        if (stream.value(QLatin1String("codec_type")).toString() == QLatin1String("audio")) {
            const auto tags = stream.value(QLatin1String("tags")).toObject();
            for (auto it = tags.begin(); it != tags.end(); ++it) {
                found.tags.insert(it.key(), it.value());
            }
        }
    }
    return found;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture made with the ffmpeg command line, e.g. "wide.png" at 2000x1000.
std::vector<std::uint8_t> picture(const std::string& name, const std::string& size)
{
    return read_bytes(cached_media(name, {"-f", "lavfi", "-i", "testsrc=size=" + size, "-frames:v", "1"}));
}

const std::string page = "https://video.example/watch?v=abc";
const std::string description = "Zwei Kapitel \xe2\x80\x94 und ein Titelbild.";

audio::media_details video_details()
{
    audio::media_details details;
    details.tags = {{"title", "Kl\xc3\xa4nge"}, {"artist", "Uploader"}, {"date", "2023-04-15"},
                    {"comment", page},          {"purl", page},         {"description", description}};
    details.cover = {picture("wide.png", "2000x1000"), "image/png"};
    details.chapters = {{0, 1200, "Anfang \xc3\xbc"}, {1200, 3000, "Second part"}};
    return details;
}

struct format_case {
    const char* format;
    bool cover;        // a JPEG front cover, scaled to fit 1600 pixels
    bool chapters;     // both chapters with their titles and times
    // The tag that reads back the description (FFmpeg reads the Vorbis and
    // ASF description fields as "comment"); empty where it has no field.
    const char* description_key;
    const char* page_key;  // the tag that holds the page's address
};

void PrintTo(const format_case& row, std::ostream* out)
{
    *out << row.format;
}

class every_format_details : public testing::TestWithParam<format_case> {};

TEST_P(every_format_details, carries_what_its_container_holds)
{
    const format_case& row = GetParam();
    TempDir folder;
    const auto output = folder.path / (std::string("out.") + row.format);

    audio::extract_audio(fixtures::mp3_mkv(), output, row.format, video_details(), {});

    const details_found found = probe_details(output);
    if (row.cover) {
        ASSERT_TRUE(found.cover) << "no front cover";
        EXPECT_EQ(found.cover->codec, "mjpeg") << "a PNG over the size limit should become a JPEG";
        EXPECT_EQ(found.cover->width, 1600);
        EXPECT_EQ(found.cover->height, 800);
    } else {
        EXPECT_FALSE(found.cover) << "this format was not expected to hold a picture";
    }
    if (row.chapters) {
        ASSERT_EQ(found.chapters.size(), 2u);
        EXPECT_NEAR(found.chapters[0].start, 0.0, 0.03);
        EXPECT_NEAR(found.chapters[1].start, 1.2, 0.03);
        // ASF markers hold no end: the last chapter ends with the file.
        EXPECT_NEAR(found.chapters[1].end, 3.0, 0.1);
        EXPECT_EQ(found.chapters[0].title, "Anfang \xc3\xbc");
        EXPECT_EQ(found.chapters[1].title, "Second part");
    } else {
        EXPECT_TRUE(found.chapters.empty());
    }
    EXPECT_EQ(found.tag("title"), "Kl\xc3\xa4nge");
    EXPECT_EQ(found.tag("artist").empty() ? found.tag("author") : found.tag("artist"), "Uploader");
    EXPECT_EQ(found.tag("date").substr(0, 4), "2023");
    EXPECT_EQ(found.tag(row.page_key), page);
    if (*row.description_key != '\0') {
        EXPECT_EQ(found.tag(row.description_key), description);
    } else {
        EXPECT_EQ(found.tag("description"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(formats, every_format_details,
                         testing::Values(format_case{"mp3", true, true, "description", "comment"},
                                         format_case{"wav", false, false, "", "comment"},
                                         format_case{"aac", false, false, "description", "comment"},
                                         format_case{"ogg", true, true, "comment", "purl"},
                                         format_case{"flac", true, true, "comment", "purl"},
                                         format_case{"m4a", true, true, "description", "comment"},
                                         format_case{"wma", false, true, "comment", "purl"},
                                         format_case{"aiff", true, true, "description", "comment"}),
                         [](const testing::TestParamInfo<format_case>& row) { return std::string(row.param.format); });

TEST(cover_picture, keeps_small_jpeg_and_png_files_and_refuses_what_is_no_picture)
{
    const auto jpeg = picture("small.jpg", "320x240");
    const auto png = picture("small.png", "320x240");
    const auto kept_jpeg = audio::prepare_cover({jpeg, ""});
    const auto kept_png = audio::prepare_cover({png, "image/png"});
    ASSERT_TRUE(kept_jpeg && kept_png);
    EXPECT_TRUE(kept_jpeg->bytes == jpeg) << "a small JPEG should be kept byte for byte";
    EXPECT_TRUE(kept_png->bytes == png);
    EXPECT_EQ(kept_png->mime, "image/png");
    EXPECT_EQ(kept_jpeg->width, 320);

    const std::string html = "<html>Not Found</html>";
    auto truncated = png;
    truncated.resize(40);
    EXPECT_FALSE(audio::prepare_cover({{html.begin(), html.end()}, "image/jpeg"}));
    EXPECT_FALSE(audio::prepare_cover({truncated, "image/png"}));
    EXPECT_FALSE(audio::prepare_cover({}));
}

TEST(cover_picture, a_broken_picture_leaves_the_file_without_a_cover)
{
    TempDir folder;
    auto details = video_details();
    details.cover.bytes.resize(60);
    for (const char* format : {"mp3", "m4a", "ogg"}) {
        const auto output = folder.path / (std::string("out.") + format);
        audio::extract_audio(fixtures::mp3_mkv(), output, format, details, {});
        const details_found found = probe_details(output);
        EXPECT_FALSE(found.cover) << format;
        EXPECT_EQ(found.chapters.size(), 2u) << format;
    }
}

// A video as a camera or an editor leaves it: AAC sound, chapters, and a
// cover (a Matroska attachment, or an attached picture in MP4).
std::filesystem::path video_with_cover_and_chapters(const std::filesystem::path& folder, const std::string& name)
{
    const auto chapters = folder / "chapters.txt";
    std::ofstream(chapters) << ";FFMETADATA1\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Erster Teil\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Zweiter Teil\n";
    const auto cover = cached_media("cover.jpg", {"-f", "lavfi", "-i", "testsrc=size=300x200", "-frames:v", "1"});
    const auto video = folder / name;
    std::vector<std::string> arguments{"-i", fixtures::aac_mp4().string(), "-i", chapters.string()};
    if (video.extension() == ".mkv") {
        arguments.insert(arguments.end(), {"-attach", cover.string(), "-metadata:s:t", "mimetype=image/jpeg",
                                           "-metadata:s:t", "filename=cover.jpg", "-map", "0"});
    } else {
        arguments.insert(arguments.end(), {"-i", cover.string(), "-map", "0", "-map", "2", "-disposition:v:1",
                                           "attached_pic"});
    }
    arguments.insert(arguments.end(), {"-map_chapters", "1", "-c", "copy"});
    make_media(video, arguments);
    return video;
}

TEST(source_details, a_videos_own_cover_and_chapters_reach_the_audio_file)
{
    TempDir folder;
    for (const char* source_name : {"source.mkv", "source.mp4"}) {
        const auto source = video_with_cover_and_chapters(folder.path, source_name);
        // m4a copies the AAC packets; mp3 and flac encode.
        for (const char* format : {"m4a", "mp3", "flac"}) {
            const std::string what = std::string(source_name) + " to " + format;
            const auto output = folder.path / (std::string("out.") + format);

            audio::extract_audio(source, output, format);

            const details_found found = probe_details(output);
            ASSERT_TRUE(found.cover) << what << ": the source's cover is missing";
            EXPECT_EQ(found.cover->codec, "mjpeg") << what;
            EXPECT_EQ(found.cover->width, 300) << what;
            ASSERT_EQ(found.chapters.size(), 2u) << what;
            EXPECT_EQ(found.chapters[1].title, "Zweiter Teil") << what;
            EXPECT_NEAR(found.chapters[1].start, 1.5, 0.03) << what;
            EXPECT_EQ(found.tag("title"), "Source Title") << what;
        }
    }
}

TEST(cut_utf8, never_splits_a_character)
{
    EXPECT_EQ(audio::cut_utf8("abc", 5), "abc");
    EXPECT_EQ(audio::cut_utf8("ab\xc3\xa4z", 3), "ab");
    EXPECT_EQ(audio::cut_utf8("ab\xc3\xa4z", 4), "ab\xc3\xa4");
    EXPECT_EQ(audio::cut_utf8("\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5", 7), "\xf0\x9f\x8e\xb5");
}

}  // namespace
