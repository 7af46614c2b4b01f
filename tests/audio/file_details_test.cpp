// What the audio file carries besides the audio: the front cover, the
// chapters and the tags, format by format, read back with ffprobe.

#include "audio_fixtures.hpp"

#include "audio/details/cover_image.hpp"
#include "audio/details/file_details.hpp"
#include "audio/details/picture_header.hpp"
#include "audio/extract_audio.hpp"
#include "files/path_text.hpp"
#include "support/media_fixtures.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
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

// Times are in seconds, as ffprobe prints them, while audio::chapter counts milliseconds: a
// chapter given as starting at 1200 is found here at 1.2.
struct chapter_found {
    double start = 0;
    double end = 0;
    std::string title;
};

// What ffprobe finds in an audio file besides the audio.
struct details_found {
    // Stays empty when no stream is marked as an attached picture; with several such streams, the
    // last one listed is kept.
    std::optional<picture_found> cover;
    std::vector<chapter_found> chapters;
    QJsonObject tags;  // the container's, keys as written

    // Walks the keys instead of looking one up because QJsonObject compares keys by case, and the
    // case depends on the container: "TITLE" has to answer to "title" too. A missing tag gives an
    // empty string, so a caller can't tell it from a tag with an empty value.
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

// Runs ffprobe once and picks cover, chapters and tags out of its JSON. Keys that are missing need
// no checks: Qt turns them into empty objects, arrays and strings or 0, so a file without chapters
// simply gives an empty list.
details_found probe_details(const std::filesystem::path& file)
{
    std::string json;
    const int status = run_program("ffprobe",
                                   {"-v", "error", "-show_chapters", "-show_streams", "-show_format", "-of", "json",
                                    file.string()},
                                   &json);
    // A file that ffprobe can't read has to throw here. Otherwise it would look like a file
    // without cover or chapters, and the tests that expect their absence would pass.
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
                // Replaces a container tag spelled exactly the same, so the audio stream's value
                // wins. Keys that differ in case stay side by side, and tag() then returns
                // whichever comes first in key order.
                found.tags.insert(it.key(), it.value());
            }
        }
    }
    return found;
}

// A file that can't be opened gives an empty vector, not an error. Binary mode keeps the bytes as
// they are on platforms that translate line ends.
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
// The dash is written as its three UTF-8 bytes, so reading the text back also checks that a format
// keeps characters outside ASCII.
const std::string description = "Zwei Kapitel \xe2\x80\x94 und ein Titelbild.";

// The details the tests hand to extract_audio; several tests take this copy and change one part.
// The cover is over the 1600 pixel limit on purpose: 2000x1000 has to come out as 1600x800. The
// two chapters meet at 1200 ms and end at 3000 ms.
audio::media_details video_details()
{
    audio::media_details details;
    // A hex escape in a literal swallows all hex digits that follow it. "\xa4nge" works because n
    // is not one; a letter from a to f in that place would need the literal split in two.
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

// GoogleTest finds this overload by the argument's type and prints the format's name in messages
// instead of the struct's raw bytes.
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
        // ASSERT leaves the test here, so the lines below don't dereference an empty optional. The
        // size check before the chapters are indexed does the same job.
        ASSERT_TRUE(found.cover) << "no front cover";
        EXPECT_EQ(found.cover->codec, "mjpeg") << "a PNG over the size limit should become a JPEG";
        EXPECT_EQ(found.cover->width, 1600);
        EXPECT_EQ(found.cover->height, 800);
    } else {
        EXPECT_FALSE(found.cover) << "this format was not expected to hold a picture";
    }
    if (row.chapters) {
        ASSERT_EQ(found.chapters.size(), 2u);
        // The tolerance is in seconds: a start given as 1200 ms passes anywhere from 1.17 to 1.23,
        // which leaves room for a container's coarser time units.
        EXPECT_NEAR(found.chapters[0].start, 0.0, 0.03);
        EXPECT_NEAR(found.chapters[1].start, 1.2, 0.03);
        // ASF markers hold no end: the last chapter ends with the file, whose
        // WMA stream has a frame more than its audio (the decoder's first,
        // silent) and pads its last.
        EXPECT_NEAR(found.chapters[1].end, 3.0, 0.15);
        EXPECT_EQ(found.chapters[0].title, "Anfang \xc3\xbc");
        EXPECT_EQ(found.chapters[1].title, "Second part");
    } else {
        EXPECT_TRUE(found.chapters.empty());
    }
    EXPECT_EQ(found.tag("title"), "Kl\xc3\xa4nge");
    // Falls back to "author" when no artist is found, for a container whose field ffprobe reports
    // under that name.
    EXPECT_EQ(found.tag("artist").empty() ? found.tag("author") : found.tag("artist"), "Uploader");
    // Compares the year alone, so both "2023" and "2023-04-15" pass. On a missing date substr(0,
    // 4) gives an empty string, which fails the comparison without throwing.
    EXPECT_EQ(found.tag("date").substr(0, 4), "2023");
    EXPECT_EQ(found.tag(row.page_key), page);
    // An empty key marks a format without a description field; the other branch then checks that
    // no "description" tag turned up after all.
    if (*row.description_key != '\0') {
        EXPECT_EQ(found.tag(row.description_key), description);
    } else {
        EXPECT_EQ(found.tag("description"), "");
    }
}

// The columns are format, cover, chapters, description key and page key. The wma row, for example,
// expects chapters but no picture. The format doubles as the test's name, so it has to be unique
// and made of letters, digits or underscores.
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
    // The empty MIME type shows that a picture is accepted without a declared type; the HTML
    // below, declared as image/jpeg, shows that a declaration alone doesn't make one.
    const auto kept_jpeg = audio::prepare_cover({jpeg, ""});
    const auto kept_png = audio::prepare_cover({png, "image/png"});
    ASSERT_TRUE(kept_jpeg && kept_png);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the pictures' bytes.
    EXPECT_TRUE(kept_jpeg->bytes == jpeg) << "a small JPEG should be kept byte for byte";
    EXPECT_TRUE(kept_png->bytes == png);
    EXPECT_EQ(kept_png->mime, "image/png");
    EXPECT_EQ(kept_jpeg->width, 320);

    const std::string html = "<html>Not Found</html>";
    auto truncated = png;
    // 40 bytes hold the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of what follows. The
    // size can still be read but the pixels are gone, so this has to be refused at decoding and
    // not for an unknown format.
    truncated.resize(40);
    EXPECT_FALSE(audio::prepare_cover({{html.begin(), html.end()}, "image/jpeg"}));
    EXPECT_FALSE(audio::prepare_cover({truncated, "image/png"}));
    EXPECT_FALSE(audio::prepare_cover({}));
}

TEST(cover_picture, a_broken_picture_leaves_the_file_without_a_cover)
{
    TempDir folder;
    auto details = video_details();
    // Again leaves a readable PNG header without a complete picture. extract_audio must not fail
    // over it: the audio file is still written, with both chapters and no cover.
    details.cover.bytes.resize(60);
    for (const char* format : {"mp3", "m4a", "ogg"}) {
        const auto output = folder.path / (std::string("out.") + format);
        audio::extract_audio(fixtures::mp3_mkv(), output, format, details, {});
        const details_found found = probe_details(output);
        EXPECT_FALSE(found.cover) << format;
        EXPECT_EQ(found.chapters.size(), 2u) << format;
    }
}

// Appends the highest byte first, the order PNG and zlib use for their numbers: 8192, or 0x2000,
// becomes 00 00 20 00.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The CRC-32 that PNG asks for, worked out bit by bit without a table. The register starts as all
// ones and is inverted at the end; leaving out either step gives a checksum that decoders reject.
std::uint32_t png_crc(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0U minus the lowest bit is a mask of all ones when that bit is set and zero when it
            // isn't, so the polynomial is applied just for set bits, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// The length field counts the data alone, while the checksum covers the four type letters and the
// data. That is why the start is noted after the length is written. It is kept as an index because
// the inserts may move the vector's storage.
void put_png_chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typed_at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be32(png, png_crc(png.data() + typed_at, png.size() - typed_at));
}

// A zlib stream of `size` zero bytes, small whatever the size: one fixed
// Huffman block of a zero literal and then copies of 258 bytes from one
// byte back, each 13 bits.
std::vector<std::uint8_t> zlib_zeros(std::uint64_t size)
{
    // The zlib header: deflate with a 32 KB window. Read as one big-endian number, the two bytes
    // must be a multiple of 31, and 0x7801 is 31 x 991.
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::uint32_t bits = 0;
    int count = 0;
    const auto put = [&](std::uint32_t value, int length) {  // least significant bit first
        // Fewer than 8 bits wait here between calls. The calls below add at most 7 at a time, so
        // the 32-bit buffer can't overflow.
        bits |= value << count;
        count += length;
        while (count >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    // Huffman codes go most significant bit first.
    const auto put_code = [&](std::uint32_t code, int length) {
        // Sends the code one bit at a time from the top, which turns its order round against put,
        // which fills bytes from the lowest bit. The shift binds tighter than the &, so the
        // expression needs no parentheses.
        for (int bit = length - 1; bit >= 0; --bit) {
            put(code >> bit & 1U, 1);
        }
    };
    put(1, 1);  // the last block
    put(1, 2);  // fixed codes
    // Literals 0 to 143 have the fixed 8-bit codes from 0x30 upwards, so a zero byte is 0x30
    // itself. One has to come before the first copy, which needs a byte to repeat.
    const auto zero_literal = [&] { put_code(0x30, 8); };
    zero_literal();
    std::uint64_t left = size - 1;
    for (; left >= 258; left -= 258) {
        // Length 258 is symbol 285. The fixed codes for symbols 280 to 287 start at 0xC0, so it is
        // 0xC0 + 5, and it takes no extra bits.
        put_code(0xC5, 8);  // length 258
        put_code(0, 5);     // distance 1
    }
    for (; left > 0; --left) {
        zero_literal();
    }
    put_code(0, 7);  // end of block
    // Seven zero bits complete any byte already begun. If none was begun, they stay in the buffer
    // and are not written.
    put(0, 7);       // to a whole byte
    // Adler-32 without a pass over the data: zero bytes leave the low sum at its starting 1, and
    // the high sum grows by that 1 with each byte, modulo 65521. For 1000 bytes this gives
    // 0x03E80001.
    const std::uint32_t adler = static_cast<std::uint32_t>(size % 65521) << 16 | 1U;
    put_be32(out, adler);
    return out;
}

// An all-zero RGBA picture of 16 bits a channel: a few megabytes of file
// for a picture of width x height x 8 bytes.
std::vector<std::uint8_t> zero_png_16bit_rgba(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {16, 6, 0, 0, 0});  // 16 bits, RGBA, no interlace
    put_png_chunk(png, "IHDR", header);
    // Each row starts with a filter byte, and 0 means no filter, so the whole image data is zeros:
    // 8192 rows of 1 + 65536 bytes make 536,879,104. The 64-bit arithmetic keeps larger sizes from
    // overflowing.
    put_png_chunk(png, "IDAT", zlib_zeros(std::uint64_t{height} * (1 + std::uint64_t{width} * 8)));
    put_png_chunk(png, "IEND", {});
    return png;
}

TEST(cover_picture, a_huge_picture_in_a_small_file_is_left_out_before_decoding)
{
    // 8192 x 8192 x 8 bytes: half a gigabyte decoded, from a 3 MB file.
    const auto huge = zero_png_16bit_rgba(8192, 8192);
    // At 13 bits for every 258 bytes, the image data packs into about 3.4 million bytes, under the
    // 4 MiB checked here. The file's own size therefore gives no hint of the memory that decoding
    // takes.
    ASSERT_LT(huge.size(), 4u << 20);
    const auto header = audio::read_picture_header(huge, AV_CODEC_ID_PNG);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 8192);
    // Counts pixel data without the rows' filter bytes, so it is 8192 less than what the zlib
    // stream unpacks to.
    EXPECT_EQ(header->picture_bytes, 8192ULL * 8192 * 8);

    TempDir folder;
    auto details = video_details();
    details.cover = {huge, "image/png"};
    for (const char* format : {"mp3", "flac"}) {
        const auto output = folder.path / (std::string("out.") + format);
        audio::extract_audio(fixtures::mp3_mkv(), output, format, details, {});
        const details_found found = probe_details(output);
        EXPECT_FALSE(found.cover) << format << ": a picture this large should be left out";
        EXPECT_EQ(found.chapters.size(), 2u) << format << ": the rest of the file's details should stay";
    }
    // The same picture at a cover's size is a cover.
    EXPECT_TRUE(audio::prepare_cover({zero_png_16bit_rgba(640, 480), "image/png"}));
}

// The counterpart to the huge picture: at three bytes a pixel, 4096x4096 is about 50 million
// bytes, a tenth of the one left out above. A limit lowered too far would lose covers like this.
TEST(cover_picture, a_large_8_bit_picture_is_still_scaled_into_a_cover)
{
    TempDir folder;
    auto details = video_details();
    for (const char* name : {"large.png", "large.jpg"}) {
        details.cover = {picture(name, "4096x4096"), ""};
        // Both rounds write to this path, so extract_audio has to cope with an output file that
        // already exists.
        const auto output = folder.path / "out.m4a";
        audio::extract_audio(fixtures::mp3_mkv(), output, "m4a", details, {});
        const details_found found = probe_details(output);
        ASSERT_TRUE(found.cover) << name << ": a 4096x4096 picture should still make a cover";
        EXPECT_EQ(found.cover->codec, "mjpeg") << name;
        EXPECT_EQ(found.cover->width, 1600) << name;
        EXPECT_EQ(found.cover->height, 1600) << name;
    }
}

struct header_case {
    const char* file;  // the extension picks the ffmpeg encoder
    std::vector<std::string> encoder_options;
    AVCodecID codec;
};

void PrintTo(const header_case& row, std::ostream* out)
{
    *out << row.file;
}

class picture_headers : public testing::TestWithParam<header_case> {};

// The header reader against what FFmpeg's own encoders write, at a size
// whose sides differ and are no multiple of a JPEG block.
TEST_P(picture_headers, give_the_size_the_decoder_finds)
{
    const header_case& row = GetParam();
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc=size=203x61", "-frames:v", "1"};
    // These go after the input because ffmpeg applies options to the file that follows them, here
    // the output.
    arguments.insert(arguments.end(), row.encoder_options.begin(), row.encoder_options.end());
    const auto bytes = read_bytes(cached_media(row.file, arguments));

    const auto header = audio::read_picture_header(bytes, row.codec);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 203);
    EXPECT_EQ(header->height, 61);
    // A lower bound of one byte a pixel, 12,383 in all, since the rows' pixel formats differ in
    // depth: a palette picture takes one byte and 16-bit grey two.
    EXPECT_GE(header->picture_bytes, 203u * 61);
    const auto cover = audio::prepare_cover({bytes, ""});
    ASSERT_TRUE(cover) << "a small picture should make a cover";
    EXPECT_EQ(cover->width, 203);

    auto cut = bytes;
    // The min keeps resize from lengthening a shorter file with zeros. 20 bytes stop inside the
    // size fields of some formats: a PNG has its width by then but not its height, and a BMP has
    // two bytes of its width.
    cut.resize(std::min<std::size_t>(cut.size(), 20));
    EXPECT_FALSE(audio::read_picture_header(cut, row.codec)) << "a header cut short claims no size";
}

INSTANTIATE_TEST_SUITE_P(
    formats, picture_headers,
    testing::Values(header_case{"header-rgba.png", {"-pix_fmt", "rgba"}, AV_CODEC_ID_PNG},
                    header_case{"header-gray16.png", {"-pix_fmt", "gray16be"}, AV_CODEC_ID_PNG},
                    header_case{"header-420.jpg", {"-pix_fmt", "yuvj420p"}, AV_CODEC_ID_MJPEG},
                    header_case{"header-444.jpg", {"-pix_fmt", "yuvj444p"}, AV_CODEC_ID_MJPEG},
                    header_case{"header-lossy.webp", {"-c:v", "libwebp"}, AV_CODEC_ID_WEBP},
                    header_case{"header-alpha.webp", {"-c:v", "libwebp", "-pix_fmt", "yuva420p"}, AV_CODEC_ID_WEBP},
                    header_case{"header-lossless.webp", {"-c:v", "libwebp", "-lossless", "1"}, AV_CODEC_ID_WEBP},
                    header_case{"header-24.bmp", {"-pix_fmt", "bgr24"}, AV_CODEC_ID_BMP},
                    header_case{"header-8.bmp", {"-pix_fmt", "pal8"}, AV_CODEC_ID_BMP}),
    [](const testing::TestParamInfo<header_case>& row) {
        // GoogleTest allows letters, digits and underscores in test names, so "header-420.jpg"
        // becomes "header_420_jpg".
        std::string name = row.param.file;
        for (char& c : name) {
            c = (c == '.' || c == '-') ? '_' : c;
        }
        return name;
    });

struct chapter_case {
    const char* name;
    std::vector<audio::chapter> given;
    std::int64_t duration_ms;  // 0: unknown
    std::size_t most;
    std::vector<audio::chapter> expected;
};

void PrintTo(const chapter_case& row, std::ostream* out)
{
    *out << row.name;
}

// Back-to-back chapters of one second, titled from 1: a count of 2 gives 0 to 1000 "1" and 1000 to
// 2000 "2".
std::vector<audio::chapter> seconds_chapters(int count)
{
    std::vector<audio::chapter> chapters;
    for (int i = 0; i < count; ++i) {
        chapters.push_back({i * 1000LL, (i + 1) * 1000LL, std::to_string(i + 1)});
    }
    return chapters;
}

constexpr std::int64_t unknown = audio::chapter_end_unknown;
// Far above the number of chapters in any row that uses it, so those rows test the other rules
// alone.
constexpr std::size_t no_limit = 1000000;

// Together the rows ask for chapters sorted by start, clipped to the audio and ending no later
// than the next begins. Broken chapters must go before ends are trimmed: in the last row "a" keeps
// its end at 3000, where trimming against "broken" would have cut it to 1000. An open end with no
// known length still gets one millisecond, 500 to 501, so that the chapter isn't empty. The row of
// 5000 chapters lasts 5,000,000 ms, within its 6,000,000, so the limit alone shortens it.
const chapter_case chapter_cases[] = {
    {"in_order", {{0, 1000, "a"}, {1000, 2000, "b"}}, 3000, no_limit, {{0, 1000, "a"}, {1000, 2000, "b"}}},
    {"unsorted", {{2000, 3000, "c"}, {0, 1000, "a"}, {1000, 2000, "b"}}, 3000, no_limit,
     {{0, 1000, "a"}, {1000, 2000, "b"}, {2000, 3000, "c"}}},
    {"overlapping_end_where_the_next_begins", {{0, 2500, "a"}, {1000, 3000, "b"}, {2000, 2200, "c"}}, 4000,
     no_limit, {{0, 1000, "a"}, {1000, 2000, "b"}, {2000, 2200, "c"}}},
    {"gaps_between_chapters_stay", {{0, 500, "a"}, {1000, 2000, "b"}}, 3000, no_limit,
     {{0, 500, "a"}, {1000, 2000, "b"}}},
    {"a_middle_chapter_past_the_end_is_dropped", {{0, 1000, "a"}, {5000, 6000, "b"}, {7000, 8000, "c"}}, 4000,
     no_limit, {{0, 1000, "a"}}},
    {"a_chapter_starting_at_the_end_is_dropped", {{0, 1000, "a"}, {4000, 5000, "b"}}, 4000, no_limit,
     {{0, 1000, "a"}}},
    {"ends_past_the_end_are_clipped", {{0, 1000, "a"}, {2000, 9000, "b"}, {3000, 9500, "c"}}, 4000, no_limit,
     {{0, 1000, "a"}, {2000, 3000, "b"}, {3000, 4000, "c"}}},
    {"a_negative_start_is_clipped", {{-500, 1000, "a"}, {1000, 2000, "b"}}, 3000, no_limit,
     {{0, 1000, "a"}, {1000, 2000, "b"}}},
    {"wholly_negative_chapters_are_dropped", {{-2000, -1000, "a"}, {-1000, 0, "b"}, {1000, 2000, "c"}}, 3000,
     no_limit, {{1000, 2000, "c"}}},
    {"empty_and_reversed_chapters_are_dropped", {{0, 1000, "a"}, {1500, 1500, "b"}, {2000, 1800, "c"}, {2500, 3000, "d"}},
     3000, no_limit, {{0, 1000, "a"}, {2500, 3000, "d"}}},
    {"of_two_starting_together_the_last_given_stays", {{0, 1000, "a"}, {0, 2000, "b"}}, 3000, no_limit,
     {{0, 2000, "b"}}},
    {"an_unknown_length_keeps_the_ends", {{0, 1000, "a"}, {1000, 90000, "b"}}, 0, no_limit,
     {{0, 1000, "a"}, {1000, 90000, "b"}}},
    {"unknown_ends_run_to_the_next_chapter_or_the_end", {{0, unknown, "a"}, {2000, unknown, "b"}}, 3000, no_limit,
     {{0, 2000, "a"}, {2000, 3000, "b"}}},
    {"an_unknown_end_of_audio_of_unknown_length", {{500, unknown, "a"}}, 0, no_limit, {{500, 501, "a"}}},
    {"the_first_chapters_in_time_are_kept", {{3000, 4000, "d"}, {0, 1000, "a"}, {2000, 3000, "c"}, {1000, 2000, "b"}},
     5000, 3, {{0, 1000, "a"}, {1000, 2000, "b"}, {2000, 3000, "c"}}},
    {"thousands_are_cut_to_the_default_limit", seconds_chapters(5000), 6000000, audio::largest_chapter_count,
     seconds_chapters(static_cast<int>(audio::largest_chapter_count))},
    {"dropped_ones_leave_no_hole", {{0, 3000, "a"}, {1000, 500, "broken"}, {3000, 4000, "b"}}, 5000, no_limit,
     {{0, 3000, "a"}, {3000, 4000, "b"}}},
};

class chapter_table : public testing::TestWithParam<chapter_case> {};

TEST_P(chapter_table, is_tidied_into_sane_chapters)
{
    const chapter_case& row = GetParam();
    const auto tidy = audio::tidy_chapters(row.given, row.duration_ms, row.most);
    // Stops on a different count, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(tidy.size(), row.expected.size());
    for (std::size_t i = 0; i < tidy.size(); ++i) {
        EXPECT_EQ(tidy[i].start_ms, row.expected[i].start_ms) << "chapter " << i;
        EXPECT_EQ(tidy[i].end_ms, row.expected[i].end_ms) << "chapter " << i;
        EXPECT_EQ(tidy[i].title, row.expected[i].title) << "chapter " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, chapter_table, testing::ValuesIn(chapter_cases),
                         [](const testing::TestParamInfo<chapter_case>& row) { return std::string(row.param.name); });

// ID3's table of contents counts its entries in one byte.
int id3_table_of_contents_count(const std::filesystem::path& file)
{
    const auto bytes = read_bytes(file);
    const char toc[] = "CTOC";
    // Searches for four bytes because the array also holds the literal's closing zero.
    const auto at = std::search(bytes.begin(), bytes.end(), toc, toc + 4);
    // Frame header (10 bytes), the element id "toc" and its zero, the flags.
    const auto offset = static_cast<std::size_t>(at - bytes.begin()) + 10 + 4 + 1;
    return at == bytes.end() || offset >= bytes.size() ? -1 : bytes[offset];
}

TEST(source_details, thousands_of_chapters_are_cut_to_what_the_container_counts)
{
    TempDir folder;
    auto details = video_details();
    details.chapters.clear();
    for (int i = 0; i < 1200; ++i) {
        // 2 ms each puts the last end at 2400 ms, inside the three seconds of audio. None is
        // dropped for lying past the end, so the counts below show the containers' limits alone.
        details.chapters.push_back({i * 2LL, i * 2LL + 2, "c" + std::to_string(i)});
    }
    const auto mp3 = folder.path / "out.mp3";
    audio::extract_audio(fixtures::mp3_mkv(), mp3, "mp3", details, {});
    // 255 is the most that one byte can count. The chapters themselves are cut to that number too,
    // so that the table and the chapter frames agree.
    EXPECT_EQ(probe_details(mp3).chapters.size(), 255u);
    EXPECT_EQ(id3_table_of_contents_count(mp3), 255) << "the table of contents should list every chapter";

    const auto m4a = folder.path / "out.m4a";
    audio::extract_audio(fixtures::mp3_mkv(), m4a, "m4a", details, {});
    EXPECT_EQ(probe_details(m4a).chapters.size(), audio::largest_chapter_count);
}

// A video as a camera or an editor leaves it: AAC sound, chapters, and a
// cover (a Matroska attachment, or an attached picture in MP4).
std::filesystem::path video_with_cover_and_chapters(const std::filesystem::path& folder, const std::string& name)
{
    const auto chapters = folder / "chapters.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg reads it. With a time base of 1/1000 the numbers are milliseconds, so the
    // second chapter starts at 1.5 s.
    std::ofstream(chapters) << ";FFMETADATA1\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Erster Teil\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Zweiter Teil\n";
    const auto cover = cached_media("cover.jpg", {"-f", "lavfi", "-i", "testsrc=size=300x200", "-frames:v", "1"});
    const auto video = folder / name;
    // The order sets the numbers used by the options below: input 0 is the video, input 1 the
    // chapters and, for MP4, input 2 the cover.
    std::vector<std::string> arguments{"-i", fixtures::aac_mp4().string(), "-i", chapters.string()};
    if (video.extension() == ".mkv") {
        // Matroska needs a MIME type for an attachment, and ffmpeg takes it from this metadata.
        arguments.insert(arguments.end(), {"-attach", cover.string(), "-metadata:s:t", "mimetype=image/jpeg",
                                           "-metadata:s:t", "filename=cover.jpg", "-map", "0"});
    } else {
        // Mapping input 2 after input 0 makes the cover the second video stream, which is v:1
        // because streams count from 0. The disposition marks it as a picture and not a second
        // film track.
        arguments.insert(arguments.end(), {"-i", cover.string(), "-map", "0", "-map", "2", "-disposition:v:1",
                                           "attached_pic"});
    }
    // Takes the chapters from input 1 and copies the streams as they are, so the JPEG stays the
    // same 300x200 picture.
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

            // No details are passed, so cover, chapters and title can come from nowhere but the
            // source. At 300 pixels the cover is under the size limit and keeps its width.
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
    EXPECT_EQ(files::cut_utf8("abc", 5), "abc");
    // The limit counts bytes. The third byte is the first half of a two-byte character, so the cut
    // moves back to "ab"; with 4 the character fits whole.
    EXPECT_EQ(files::cut_utf8("ab\xc3\xa4z", 3), "ab");
    EXPECT_EQ(files::cut_utf8("ab\xc3\xa4z", 4), "ab\xc3\xa4");
    // Two characters of four bytes each: a limit of 7 leaves the second one byte short, so it is
    // dropped entirely and 4 bytes remain.
    EXPECT_EQ(files::cut_utf8("\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5", 7), "\xf0\x9f\x8e\xb5");
}

}  // namespace
