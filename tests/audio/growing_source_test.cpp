// A source read while another program still writes it: the engine waits for
// bytes that are not there yet, and writes a result only when the writer
// finished the very file that was read.

#include "audio_fixtures.hpp"
#include "seam_measure.hpp"

#include "audio/extract_audio.hpp"
#include "audio/growing/file_growth.hpp"
#include "audio/growing/growing_file_reader.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::vector<char> bytes_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `bytes` to `part` in a few pieces with pauses between them, as a
// download arrives, telling `growth` after each.
void write_slowly(const std::filesystem::path& part, const std::vector<char>& bytes, audio::file_growth& growth)
{
    std::ofstream out(part, std::ios::binary);
    const std::size_t step = bytes.size() / 5 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(step, bytes.size() - at)));
        out.flush();
        growth.wrote();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

// What the writer does once it has written the download to "<name>.part".
enum class ending {
    renamed_whole,      // renames it to its final name and reports it whole
    rewritten,          // a fix-up: the final file has other bytes of the same size
    cut_short,          // the final file is shorter than what was read
    other_file,         // reports a file other than the one read
    abandoned,          // fails
};

struct EndingCase {
    const char* name;
    ending how;
    bool result_expected;
};

void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << c.name;
}

// Puts `bytes` at `file` as a fix-up does: written beside it, then renamed
// over it, so that a reader holding the old file keeps the old bytes.
void replace_file(const std::filesystem::path& file, const std::vector<char>& bytes)
{
    const auto beside = file.parent_path() / "fixed.tmp";
    std::ofstream(beside, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::rename(beside, file);
}

void end_download(ending how, const std::filesystem::path& part, const std::filesystem::path& folder,
                  audio::file_growth& growth)
{
    const auto final_path = folder / "download.mka";
    std::filesystem::rename(part, final_path);
    auto bytes = bytes_of(final_path);
    switch (how) {
    case ending::renamed_whole:
        break;
    case ending::rewritten:
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        replace_file(final_path, bytes);
        break;
    case ending::cut_short:
        bytes.resize(bytes.size() - 100);
        replace_file(final_path, bytes);
        break;
    case ending::other_file:
        std::filesystem::copy_file(fixtures::vorbis_mkv(), folder / "other.mkv");
        growth.ended_whole(folder / "other.mkv");
        return;
    case ending::abandoned:
        growth.abandon();
        return;
    }
    growth.ended_whole(final_path);
}

class growing_source : public testing::TestWithParam<EndingCase> {};

TEST_P(growing_source, gives_a_result_only_from_the_file_its_writer_finished)
{
    TempDir folder;
    const auto part = folder.path / "download.mka.part";
    const auto output = folder.path / "result.flac";
    const auto source = bytes_of(fixtures::noisy_flac_mka());
    const auto growth = std::make_shared<audio::file_growth>();

    std::thread writer([&] {
        write_slowly(part, source, *growth);
        end_download(GetParam().how, part, folder.path, *growth);
    });
    bool written = false;
    std::string failure;
    try {
        audio::extract_audio(audio::audio_source{part, growth}, output, "flac", {}, {});
        written = true;
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    writer.join();

    EXPECT_EQ(written, GetParam().result_expected) << failure;
    EXPECT_EQ(std::filesystem::exists(output), GetParam().result_expected);
    if (GetParam().result_expected) {
        const auto by_hand = folder.path / "by-hand.flac";
        audio::extract_audio(fixtures::noisy_flac_mka(), by_hand, "flac");
        EXPECT_EQ(bytes_of(output), bytes_of(by_hand)) << "reading as it grew changed the result";
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        EXPECT_NE(entry.path().extension(), ".part") << "left behind: " << entry.path();
    }
}

const EndingCase endings[] = {
    {"renamed_whole", ending::renamed_whole, true},
#ifndef _WIN32
    // A file renamed over the one being read: Windows refuses that rename
    // while the file is open, which is why the online job there converts
    // only the finished download.
    {"rewritten_by_a_fix_up", ending::rewritten, false},
    {"cut_short", ending::cut_short, false},
#endif
    {"another_file_reported", ending::other_file, false},
    {"abandoned", ending::abandoned, false},
};

INSTANTIATE_TEST_SUITE_P(endings, growing_source, testing::ValuesIn(endings),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Segments that cannot be joined give way to one encoder, which reads the
// source again from its first byte: a source still being written is on disk
// from its beginning, so the result is the one encoder's, from the whole file.
TEST(growing_source, is_read_again_when_segments_give_way_to_one_encoder)
{
    TempDir folder;
    const auto part = folder.path / "download.mka.part";
    const auto source = bytes_of(fixtures::noisy_flac_mka());
    const auto growth = std::make_shared<audio::file_growth>();
    audio::extract_options options;
    options.segments.min_source_seconds = 0;
    options.segments.segment_seconds = 2;
    options.segments.encoders = 2;
    options.segments.failure_for_tests = audio::segment_settings::failure::cannot_join;

    std::thread writer([&] {
        write_slowly(part, source, *growth);
        end_download(ending::renamed_whole, part, folder.path, *growth);
    });
    const auto output = folder.path / "result.mp3";
    std::string failure;
    try {
        audio::extract_audio(audio::audio_source{part, growth}, output, "mp3", {}, options);
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    writer.join();
    ASSERT_EQ(failure, "");

    audio::extract_options one_encoder;
    one_encoder.segments.encoders = 1;
    const auto by_hand = folder.path / "by-hand.mp3";
    audio::extract_audio(fixtures::noisy_flac_mka(), by_hand, "mp3", {}, one_encoder);
    EXPECT_EQ(bytes_of(output), bytes_of(by_hand)) << "not the one encoder's file from the whole source";
}

}  // namespace

namespace {

// A source written whole before the engine starts, so that everything
// depends on what the writer says, not on when the bytes arrive.
std::filesystem::path whole_download(const TempDir& folder, const std::filesystem::path& source)
{
    const auto part = folder.path / (source.filename().string() + ".part");
    std::filesystem::copy_file(source, part);
    return part;
}

// An attempt given up stops at its next read, whatever is still on disk to
// be read: a download that fails after writing much, or starts again, must
// not wait for the engine to read what it has left behind.
TEST(growing_source, an_abandoned_download_is_not_read_on)
{
    TempDir folder;
    const auto part = whole_download(folder, fixtures::noisy_flac_mka());
    const auto growth = std::make_shared<audio::file_growth>();
    audio::growing_file_reader reader(part, growth);
    std::vector<std::uint8_t> buffer(4096);
    ASSERT_GT(reader.read(buffer.data(), buffer.size()), 0u);
    growth->abandon();
    EXPECT_THROW(reader.read(buffer.data(), buffer.size()), std::runtime_error)
        << "the reader went on reading a download that was given up";
    EXPECT_EQ(reader.position(), buffer.size());
}

// A read that failed once keeps failing, even where the disk would answer
// the next one: nothing after it may look like the rest of the file.
TEST(growing_source, a_failed_read_is_never_followed_by_more_bytes)
{
    TempDir folder;
    const auto part = whole_download(folder, fixtures::noisy_flac_mka());
    const auto growth = std::make_shared<audio::file_growth>();
    growth->fail_a_read_at_for_tests(10000);
    growth->ended_whole(part);
    audio::growing_file_reader reader(part, growth);
    std::vector<std::uint8_t> buffer(4096);
    bool failed = false;
    while (!failed) {
        try {
            ASSERT_GT(reader.read(buffer.data(), buffer.size()), 0u) << "the failed read was never met";
        } catch (const std::runtime_error&) {
            failed = true;
        }
    }
    EXPECT_THROW(reader.read(buffer.data(), buffer.size()), std::runtime_error)
        << "a read after the failed one gave bytes";
    EXPECT_THROW(reader.read_to_end(), std::runtime_error) << "the source was confirmed whole after a failed read";
}

// A long source whose length does not show while it grows (MPEG-TS, as an
// HLS download arrives) is encoded in segments on every core when its writer
// tells its length, as the finished file is. A wrong figure decides only
// whether segments are used: the audio is the same to its last sample.
TEST(growing_source, is_encoded_in_segments_when_its_writer_tells_its_length)
{
    const auto source = cached_media("growing_hls_30s.ts", {"-f", "lavfi", "-i", "anoisesrc=d=30:c=pink:r=48000:a=0.3:seed=3",
                                                            "-ac", "2", "-c:a", "aac", "-f", "mpegts"});
    audio::extract_options options;
    options.segments.min_source_seconds = 20;
    options.segments.segment_seconds = 4;
    options.segments.encoders = 2;
    audio::extract_options one_encoder = options;
    one_encoder.segments.encoders = 1;
    TempDir folder;
    const auto in_segments = folder.path / "segments.mp3";
    const auto on_one_encoder = folder.path / "one.mp3";
    audio::extract_audio(source, in_segments, "mp3", {}, options);
    audio::extract_audio(source, on_one_encoder, "mp3", {}, one_encoder);
    ASSERT_NE(bytes_of(in_segments), bytes_of(on_one_encoder)) << "the finished file took no segments";
    const auto samples = decode_whole(in_segments);
    ASSERT_TRUE(samples == decode_whole(on_one_encoder));

    struct Case {
        const char* what;
        double expected_seconds;
        bool segments;
    };
    const Case cases[] = {
        {"no length told", 0, false},
        {"its length", 30, true},
        {"far too long", 600, true},
        {"too short for segments", 10, false},
    };
    for (const auto& c : cases) {
        TempDir download;
        const auto part = whole_download(download, source);
        const auto growth = std::make_shared<audio::file_growth>();
        growth->ended_whole(part);
        const auto output = download.path / "result.mp3";
        audio::extract_audio(audio::audio_source{part, growth, c.expected_seconds}, output, "mp3", {}, options);
        EXPECT_EQ(bytes_of(output), bytes_of(c.segments ? in_segments : on_one_encoder))
            << c.what << ": not the " << (c.segments ? "segments'" : "one encoder's") << " file";
        EXPECT_TRUE(decode_whole(output) == samples) << c.what << ": other audio than the finished file's";
    }
}

// What the engine makes of a source read as it grows.
enum class verdict {
    kept,                    // its result is the finished file's
    refused_at_start,        // given up before the rest of the file arrives
    given_up_once_complete,  // given up as soon as the file is complete, before its writer has ended
};

// What is done to the file ffmpeg made, as other tools make theirs.
enum class afterwards {
    as_made,
    joined,                  // two copies of the file end to end
    chapter_list_removed,    // an MP4 whose chapters are only in their own track, as podcast tools write it
    id3v1_appended,          // an MP3 whose only tag is the ID3v1 tag at its end
};

struct ContainerCase {
    const char* name;  // the file's name, whose extension picks the container
    std::vector<std::string> encoding;  // ffmpeg's output options
    verdict expected;
    afterwards then = afterwards::as_made;
    bool chapters_given = false;  // chapters come with the download, as yt-dlp reports a site's
};

void PrintTo(const ContainerCase& c, std::ostream* out)
{
    *out << c.name;
}

void alter(const std::filesystem::path& file, afterwards then)
{
    auto bytes = bytes_of(file);
    switch (then) {
    case afterwards::as_made:
        return;
    case afterwards::joined: {
        const auto once = bytes;
        bytes.insert(bytes.end(), once.begin(), once.end());
        break;
    }
    case afterwards::chapter_list_removed: {
        // The Nero chapter list becomes free space, leaving the chapter track.
        const std::string chpl = "chpl";
        const auto at = std::search(bytes.begin(), bytes.end(), chpl.begin(), chpl.end());
        ASSERT_NE(at, bytes.end()) << "ffmpeg wrote no chapter list";
        std::copy_n("free", 4, at);
        break;
    }
    case afterwards::id3v1_appended: {
        std::string tag(128, '\0');
        tag.replace(0, 3, "TAG");
        tag.replace(3, 4, "Tune");
        tag.replace(33, 4, "Band");
        tag.back() = '\xff';
        bytes.insert(bytes.end(), tag.begin(), tag.end());
        break;
    }
    }
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class read_as_it_grows : public testing::TestWithParam<ContainerCase> {};

// For each container a site serves audio in, reading the download as it
// grows gives exactly the file that converting the finished download gives,
// or it is given up (and the finished file converted): never another result.
// A source whose start shows that only its end tells what the result holds is
// not read on; one that the complete file rejects is given up as soon as the
// download is complete, not once the reading has come to its end.
TEST_P(read_as_it_grows, gives_the_finished_files_result_or_nothing)
{
    const auto& given = GetParam();
    TempDir folder;
    const auto chapters = folder.path / "chapters.txt";
    std::ofstream(chapters) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=One\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=6000\ntitle=Two\n";
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "anoisesrc=d=6:c=pink:r=44100:a=0.3:seed=7", "-i",
                                       chapters.string(), "-map", "0:a", "-map_chapters", "1", "-ac", "2"};
    arguments.insert(arguments.end(), given.encoding.begin(), given.encoding.end());
    const auto source = folder.path / given.name;
    make_media(source, arguments);
    alter(source, given.then);
    audio::media_details details;
    if (given.chapters_given) {
        details.chapters = {{0, 2500, "Site one"}, {2500, 6000, "Site two"}};
    }

    const auto part = folder.path / "download.part";
    const auto final_path = folder.path / "download";
    const auto growth = std::make_shared<audio::file_growth>();
    std::promise<void> engine_ended;
    const auto ended = engine_ended.get_future().share();
    // Whether the engine had ended where the writer waits for it (only in
    // cases that expect it to end there): before the second half of the
    // file, or before its writer reports its end.
    bool ended_where_expected = false;
    const auto wait_for_engine = [&] { ended_where_expected = ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready; };
    std::thread writer([&] {
        const auto bytes = bytes_of(source);
        const auto half = bytes.size() / 2;
        if (given.expected == verdict::refused_at_start) {
            write_slowly(part, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half)}, *growth);
            wait_for_engine();
            std::ofstream(part, std::ios::binary | std::ios::app)
                .write(bytes.data() + half, static_cast<std::streamsize>(bytes.size() - half));
        } else {
            write_slowly(part, bytes, *growth);
        }
        std::filesystem::rename(part, final_path);
        growth->finished_writing(final_path);
        if (given.expected == verdict::given_up_once_complete) {
            wait_for_engine();
        }
        growth->ended_whole(final_path);
    });
    const auto output = folder.path / "result.flac";
    std::string failure;
    try {
        audio::extract_audio(audio::audio_source{part, growth}, output, "flac", details, {});
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    engine_ended.set_value();
    writer.join();
    EXPECT_EQ(failure.empty(), given.expected == verdict::kept) << failure;
    if (given.expected != verdict::kept) {
        EXPECT_TRUE(ended_where_expected) << (given.expected == verdict::refused_at_start
                                                  ? "the engine read on a source whose start showed it cannot be kept"
                                                  : "the engine read on after the complete file had shown it "
                                                    "cannot be kept");
        EXPECT_FALSE(std::filesystem::exists(output));
    } else {
        const auto by_hand = folder.path / "by-hand.flac";
        audio::extract_audio(source, by_hand, "flac", details, {});
        EXPECT_EQ(bytes_of(output), bytes_of(by_hand)) << "reading as it grew changed the result";
    }
}

const std::vector<std::string> fragmented_aac{"-c:a", "aac", "-movflags",
                                              "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
                                              "1000000"};

std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

const ContainerCase containers[] = {
    {"lame.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, verdict::kept},
    // Two MP3 files joined: the first one's header counts only its own
    // frames, which a reader of the complete file sees to be wrong.
    {"joined.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, verdict::given_up_once_complete, afterwards::joined},
    // Its tag, at its very end, is read only from the complete file.
    {"id3v1.mp3", {"-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "0"}, verdict::given_up_once_complete,
     afterwards::id3v1_appended},
    // As DASH serves it, with no chapters of its own.
    {"fragmented.m4a", with({"-map_chapters", "-1"}, fragmented_aac), verdict::kept},
    // Chapters, its own or the site's, end at a length that only its end
    // tells, unless an index of all its fragments comes first.
    {"fragmented_chapters.m4a", fragmented_aac, verdict::refused_at_start},
    {"fragmented_site_chapters.m4a", with({"-map_chapters", "-1"}, fragmented_aac), verdict::refused_at_start,
     afterwards::as_made, true},
    {"fragmented_indexed_site_chapters.m4a",
     {"-map_chapters", "-1", "-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof+global_sidx",
      "-frag_duration", "1000000"},
     verdict::kept, afterwards::as_made, true},
    {"index_first.m4a", {"-c:a", "aac", "-movflags", "+faststart"}, verdict::kept},
    {"index_last.m4a", {"-c:a", "aac"}, verdict::refused_at_start},
    // Chapters only in their own track, which FFmpeg reads only from a
    // complete file; the site's chapters take their place.
    {"chapter_track.m4a", {"-c:a", "aac", "-movflags", "+faststart"}, verdict::refused_at_start,
     afterwards::chapter_list_removed},
    {"chapter_track_site_chapters.m4a", {"-c:a", "aac", "-movflags", "+faststart"}, verdict::kept,
     afterwards::chapter_list_removed, true},
    {"opus.webm", {"-c:a", "libopus"}, verdict::kept},
    {"vorbis.mka", {"-c:a", "libvorbis"}, verdict::kept},
    {"lossless.flac", {"-c:a", "flac"}, verdict::kept},
    // As an HLS stream's segments arrive, one after another.
    {"hls.ts", {"-map_chapters", "-1", "-c:a", "aac", "-f", "mpegts"}, verdict::kept},
    // Its length, which ends the last chapter, is only known from its end.
    {"chapters.opus", {"-c:a", "libopus"}, verdict::refused_at_start},
};

INSTANTIATE_TEST_SUITE_P(containers, read_as_it_grows, testing::ValuesIn(containers),
                         [](const auto& case_info) { return std::string(case_info.param.name).replace(
                             std::string(case_info.param.name).find('.'), 1, "_"); });

class a_failed_read : public testing::TestWithParam<const char*> {};

// A read that fails, for whatever the disk's reason, is never taken for the
// end of the source: some demuxers end quietly on an error, and a later
// read that succeeds would then have let a result cut short pass as whole.
TEST_P(a_failed_read, never_ends_the_source_early)
{
    TempDir folder;
    const auto source = cached_media(std::string("growing_failed_read.") + GetParam(),
                                     {"-f", "lavfi", "-i", "anoisesrc=d=8:c=pink:r=44100:a=0.3", "-ac", "2"});
    const auto part = whole_download(folder, source);
    const auto growth = std::make_shared<audio::file_growth>();
    growth->fail_a_read_at_for_tests(std::filesystem::file_size(part) / 2);
    std::filesystem::rename(part, folder.path / "download");
    growth->ended_whole(folder.path / "download");
    const auto output = folder.path / "result.flac";
    EXPECT_THROW(audio::extract_audio(audio::audio_source{part, growth}, output, "flac", {}, {}), std::runtime_error)
        << "a result was written from a source whose reading failed halfway";
    EXPECT_FALSE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(containers, a_failed_read, testing::Values("mka", "ogg", "mp3", "flac", "wav"),
                         [](const auto& case_info) { return std::string(case_info.param); });

}  // namespace
