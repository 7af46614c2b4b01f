// Long sources encoded in segments on several cores: the joined file must be
// one ordinary file whose seams nobody can find. The tests lower the length
// from which sources are cut, and the segment length, to fit short fixtures.

#include "audio_fixtures.hpp"
#include "probe_audio.hpp"
#include "seam_measure.hpp"

#include "audio/extract_audio.hpp"
#include "audio/segments/segment_encoding.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr double segment_seconds = 1.0;

audio::extract_options in_segments()
{
    audio::extract_options options;
    options.segments.min_source_seconds = 0;
    options.segments.segment_seconds = segment_seconds;
    options.segments.encoders = 3;
    // A joining that fails must fail these tests, not pass them on one encoder.
    options.segments.start_again_when_joining_fails = false;
    return options;
}

audio::extract_options on_one_encoder()
{
    audio::extract_options options;
    options.segments.encoders = 1;
    return options;
}

// What FFmpeg's command line says while decoding `file`, warnings included.
std::string decoding_complaints(const std::filesystem::path& file)
{
    std::string output;
    const int status =
        run_program("ffmpeg", {"-nostdin", "-hide_banner", "-v", "warning", "-i", file.string(), "-f", "null", "-"},
                    &output);
    if (status != 0) {
        return "ffmpeg failed: " + output;
    }
    // Newer ffmpeg names the decoder by its address ("[aist#0:0/wmav2 @
    // 0x55e5...]"), which differs from run to run.
    return std::regex_replace(output, std::regex(" @ 0x[0-9a-f]+\\]"), "]");
}

struct joined_case {
    const char* name;
    const char* format;
    std::filesystem::path (*source)();
    int rate;        // the source's, which the output keeps
    int frame_size;  // the encoder's frame at that rate: seams fall on whole frames
    bool same_samples;  // the joined file decodes to exactly the one encoder's samples
};

void PrintTo(const joined_case& row, std::ostream* out)
{
    *out << row.name;
}

class joined_format : public testing::TestWithParam<joined_case> {};

TEST_P(joined_format, has_seams_nobody_can_find)
{
    const joined_case& row = GetParam();
    TempDir folder;
    const auto source = row.source();
    const auto parallel = folder.path / (std::string("parallel.") + row.format);
    const auto single = folder.path / (std::string("single.") + row.format);
    const audio::tag_map tags{{"title", "Extra Title"}};

    audio::extract_audio(source, parallel, row.format, audio::media_details{tags, {}, {}}, in_segments());
    audio::extract_audio(source, single, row.format, audio::media_details{tags, {}, {}}, on_one_encoder());

    // ASF stores no channel layout, so FFmpeg guesses one for any WMA file:
    // nothing beyond what the one encoder's file gives is allowed.
    EXPECT_EQ(decoding_complaints(parallel), decoding_complaints(single)) << "the joined file is not an ordinary one";
    audio_probe result = probe_audio(parallel);
    EXPECT_EQ(result.tags["title"], "Extra Title");
    EXPECT_EQ(result.sample_rate, row.rate);

    audio::segment_settings settings;
    settings.segment_seconds = segment_seconds;
    const std::int64_t segment_samples =
        audio::frames_per_segment(settings, row.rate, row.frame_size) * row.frame_size;
    const seam_measurement seams = measure_seams(source, single, parallel, segment_samples);
    EXPECT_GE(seams.seams, 6) << "the source was not cut into segments";
    EXPECT_LE(seams.worst_seam_db, 2.0) << "a seam at sample " << seams.worst_seam_at << " can be heard";
    EXPECT_LE(std::abs(seams.whole_file_db), 0.1) << "the joined file is worse than one encoder's";
    EXPECT_EQ(seams.parallel_shift, seams.one_encoder_shift) << "the joined audio starts elsewhere";
    EXPECT_LE(std::llabs(seams.parallel_samples - seams.one_encoder_samples), row.frame_size)
        << "the joined file lasts longer or shorter than one encoder's";
    if (row.same_samples) {
        // Each segment's encoder sees enough of the audio around its segment
        // to write the very frames one encoder writes.
        EXPECT_TRUE(decode_whole(parallel) == decode_whole(single)) << "the joined file decodes to other samples";
    }
}

INSTANTIATE_TEST_SUITE_P(
    formats, joined_format,
    testing::Values(joined_case{"mp3", "mp3", fixtures::noisy_flac_mka, 48000, 1152, true},
                    joined_case{"flac", "flac", fixtures::noisy_flac_mka, 48000, 4608, true},
                    joined_case{"wma", "wma", fixtures::noisy_flac_mka, 48000, 2048, true}),
    [](const testing::TestParamInfo<joined_case>& row) { return std::string(row.param.name); });

// The stream info as the FLAC demuxer hands it over.
std::vector<std::uint8_t> flac_stream_info(const std::filesystem::path& file)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.string().c_str(), nullptr, nullptr) < 0) {
        return {};
    }
    const audio::input_context_ptr context(raw);
    const AVCodecParameters& parameters = *raw->streams[0]->codecpar;
    return {parameters.extradata, parameters.extradata + parameters.extradata_size};
}

std::uint64_t bits(const std::vector<std::uint8_t>& bytes, int first_bit, int count)
{
    std::uint64_t value = 0;
    for (int bit = first_bit; bit < first_bit + count; ++bit) {
        const auto byte = bytes[static_cast<std::size_t>(bit / 8)];
        value = (value << 1U) | ((static_cast<unsigned>(byte) >> (7U - static_cast<unsigned>(bit) % 8U)) & 1U);
    }
    return value;
}

TEST(joined_flac, is_lossless_and_describes_the_whole_stream)
{
    TempDir folder;
    const auto source = fixtures::noisy_flac_mka();
    const auto parallel = folder.path / "parallel.flac";
    const auto single = folder.path / "single.flac";

    audio::extract_audio(source, parallel, "flac", {}, in_segments());
    audio::extract_audio(source, single, "flac", {}, on_one_encoder());

    const std::vector<float> original = decode_whole(source);
    const std::vector<float> decoded = decode_whole(parallel);
    ASSERT_EQ(decoded.size(), original.size()) << "samples were lost or added";
    EXPECT_TRUE(decoded == original) << "the decoded samples differ from the source's";

    // Total samples, frame size bounds and the MD5 of the audio are those of
    // the whole stream: the same as one encoder writes.
    const std::vector<std::uint8_t> info = flac_stream_info(parallel);
    ASSERT_EQ(info.size(), 34U);
    EXPECT_EQ(bits(info, 108, 36), original.size() / 2) << "total samples";
    std::vector<std::int16_t> samples;
    for (const float value : original) {
        samples.push_back(static_cast<std::int16_t>(std::lrint(value * 32768.0f)));
    }
    std::uint8_t md5[16];
    av_md5_sum(md5, reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2);
    EXPECT_TRUE(std::equal(md5, md5 + 16, info.begin() + 18)) << "the MD5 of the audio";
    EXPECT_EQ(info, flac_stream_info(single)) << "frame size bounds or other fields";

    // Every frame, numbers and checksums included, is the one encoder's.
    EXPECT_TRUE(audio_payload(parallel) == audio_payload(single));
}

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

audio::extract_options failing_in_segments(audio::segment_settings::failure failure)
{
    audio::extract_options options = in_segments();
    options.segments.start_again_when_joining_fails = true;
    options.segments.failure_for_tests = failure;
    return options;
}

// Segments are only a way to be quicker: when they cannot be joined, the
// user still gets the file, as one encoder writes it, and nothing else.
TEST(segments_that_cannot_be_joined, give_way_to_one_encoder)
{
    const auto source = fixtures::noisy_flac_mka();
    for (const char* format : {"mp3", "flac"}) {
        TempDir folder;
        TempDir elsewhere;
        const auto output = folder.path / (std::string("song.") + format);
        const auto single = elsewhere.path / (std::string("single.") + format);
        audio::extract_audio(source, single, format, {}, on_one_encoder());

        try {
            audio::extract_audio(source, output, format, {},
                                 failing_in_segments(audio::segment_settings::failure::cannot_join));
        } catch (const std::exception& error) {
            ADD_FAILURE() << format << ": the conversion failed: " << error.what();
            continue;
        }

        EXPECT_EQ(names_in(folder.path), std::vector<std::string>{output.filename().string()})
            << format << ": the first attempt's temporary file was left behind";
        EXPECT_TRUE(decode_whole(output) == decode_whole(single)) << format << ": not the one encoder's audio";
    }
}

// Any other failure on the segment path is one the user must hear of: the
// conversion is not started again (which here would succeed).
TEST(segments_that_cannot_be_written, fail_the_conversion)
{
    TempDir folder;
    const auto output = folder.path / "song.mp3";
    std::string text = "(no error)";
    try {
        audio::extract_audio(fixtures::noisy_flac_mka(), output, "mp3", {},
                             failing_in_segments(audio::segment_settings::failure::cannot_write));
    } catch (const std::runtime_error& error) {
        text = error.what();
    }
    EXPECT_EQ(text, "cannot write the destination (test)");
    EXPECT_TRUE(names_in(folder.path).empty()) << "a failed conversion left a file behind";
}

// Formats whose segments cannot be joined soundly take the one-encoder path
// whatever the settings allow, and so does MP3 at the rates it writes as
// MPEG-2 and 2.5, where a fresh encoder does not always settle on the frames
// one encoder writes.
TEST(segment_settings, leave_formats_that_cannot_be_joined_to_one_encoder)
{
    TempDir folder;
    struct stays_whole {
        const char* format;
        std::filesystem::path (*source)();
    };
    const stays_whole cases[] = {{"aac", fixtures::noisy_flac_mka},
                                 {"m4a", fixtures::noisy_flac_mka},
                                 {"ogg", fixtures::noisy_flac_mka},
                                 {"mp3", fixtures::bursts_22k_flac_mka}};
    for (const stays_whole& row : cases) {
        const auto parallel = folder.path / (std::string("parallel.") + row.format);
        const auto single = folder.path / (std::string("single.") + row.format);
        audio::extract_audio(row.source(), parallel, row.format, {}, in_segments());
        audio::extract_audio(row.source(), single, row.format, {}, on_one_encoder());
        EXPECT_TRUE(audio_payload(parallel) == audio_payload(single)) << row.format;
    }
}

}  // namespace
