// Long sources encoded in segments on several cores: the joined file must be
// one ordinary file whose seams nobody can find. The tests lower the length
// from which sources are cut, and the segment length, to fit short fixtures.

#include "audio_fixtures.hpp"
#include "probe_audio.hpp"
#include "seam_measure.hpp"

#include "audio/extract_audio.hpp"
#include "audio/segment_encoding.hpp"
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
    const char* format;
    int frame_size;  // the encoder's frame at 48 kHz: seams fall on whole frames
};

void PrintTo(const joined_case& row, std::ostream* out)
{
    *out << row.format;
}

class joined_format : public testing::TestWithParam<joined_case> {};

TEST_P(joined_format, has_seams_nobody_can_find)
{
    const joined_case& row = GetParam();
    TempDir folder;
    const auto source = fixtures::noisy_flac_mka();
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
    EXPECT_EQ(result.tags["album"], "Source Album");

    audio::segment_settings settings;
    settings.segment_seconds = segment_seconds;
    const std::int64_t segment_samples = audio::frames_per_segment(settings, 48000, row.frame_size) * row.frame_size;
    const seam_measurement seams = measure_seams(source, single, parallel, segment_samples);
    EXPECT_GE(seams.seams, 6) << "the source was not cut into segments";
    EXPECT_LE(seams.worst_seam_db, 2.0) << "a seam at sample " << seams.worst_seam_at << " can be heard";
    EXPECT_LE(std::abs(seams.whole_file_db), 0.1) << "the joined file is worse than one encoder's";
    EXPECT_EQ(seams.parallel_shift, seams.one_encoder_shift) << "the joined audio starts elsewhere";
    EXPECT_LE(std::llabs(seams.parallel_samples - seams.one_encoder_samples), row.frame_size)
        << "the joined file lasts longer or shorter than one encoder's";
}

INSTANTIATE_TEST_SUITE_P(formats, joined_format,
                         testing::Values(joined_case{"mp3", 1152}, joined_case{"flac", 4608},
                                         joined_case{"wma", 2048}),
                         [](const testing::TestParamInfo<joined_case>& row) { return std::string(row.param.format); });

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

// Formats whose segments cannot be joined soundly take the one-encoder path
// whatever the settings allow.
TEST(segment_settings, leave_formats_that_cannot_be_joined_to_one_encoder)
{
    TempDir folder;
    const auto source = fixtures::noisy_flac_mka();
    for (const char* format : {"aac", "m4a", "ogg"}) {
        const auto parallel = folder.path / (std::string("parallel.") + format);
        const auto single = folder.path / (std::string("single.") + format);
        audio::extract_audio(source, parallel, format, {}, in_segments());
        audio::extract_audio(source, single, format, {}, on_one_encoder());
        EXPECT_TRUE(audio_payload(parallel) == audio_payload(single)) << format;
    }
}

}  // namespace
