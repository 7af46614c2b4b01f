// The engine end to end: every audio format, every kind of video the open
// dialog offers, and the sample rates and layouts the outputs get.

#include "audio_fixtures.hpp"
#include "probe_audio.hpp"
#include "seam_measure.hpp"

#include "audio/extract_audio.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Loudness of the fixtures' tones (amplitude 1/8 sine): an output far from
// it is silent, truncated to nothing or filled with garbage.
constexpr double tone_rms = 0.125 / 1.4142;

void expect_tone(const audio_probe& result, const std::string& what)
{
    EXPECT_NEAR(result.rms, tone_rms, tone_rms * 0.25) << what << ": the audio is not the source's tone";
}

// Samples of `source` at the output's rate.
std::int64_t expected_samples(const audio_probe& source, const audio_probe& result)
{
    return source.samples * result.sample_rate / source.sample_rate;
}

struct format_case {
    const char* format;
    const char* container;  // name of the demuxer that reads the file back
    const char* codec;
    // How many samples the output may be longer or shorter than the source:
    // at most one frame of its codec. Raw AAC (ADTS) has no place to record
    // the encoder's start-up delay, so a player hears one more frame there.
    std::int64_t tolerance;
};

void PrintTo(const format_case& row, std::ostream* out)
{
    *out << row.format;
}

class every_format : public testing::TestWithParam<format_case> {};

TEST_P(every_format, writes_the_audio_track_in_the_chosen_format)
{
    const format_case& row = GetParam();
    TempDir folder;
    // A name with non-ASCII letters and a colon must reach FFmpeg intact.
    const auto output = folder.path / (std::string("Klänge: eins.") + row.format);
    const auto source = fixtures::mp3_mkv();

    audio::extract_audio(source, output, row.format, {{"title", "Extra Title"}, {"artist", "Extra Artist"}});

    const audio_probe original = probe_audio(source);
    audio_probe result = probe_audio(output);
    EXPECT_EQ(result.container, row.container) << "the file is not in the " << row.format << " container";
    EXPECT_EQ(result.codec, row.codec);
    EXPECT_EQ(result.sample_rate, 44100) << "the source's sample rate was not kept";
    EXPECT_EQ(result.channels, 2) << "the source's stereo was not kept";
    EXPECT_LE(std::llabs(result.samples - expected_samples(original, result)), row.tolerance)
        << "the output lasts " << result.samples << " samples, the source " << original.samples;
    expect_tone(result, row.format);
    EXPECT_EQ(result.tags["title"], "Extra Title") << "the given title did not replace the source's";
    EXPECT_EQ(result.tags["artist"], "Extra Artist");
    EXPECT_EQ(result.tags["album"], "Source Album") << "the source's album was not carried over";
}

INSTANTIATE_TEST_SUITE_P(
    formats, every_format,
    testing::Values(format_case{"mp3", "mp3", "mp3", 1152},
                    format_case{"wav", "wav", "pcm_s16le", 0},
                    format_case{"aac", "aac", "aac", 2048},
                    format_case{"ogg", "ogg", "vorbis", 0},
                    format_case{"flac", "flac", "flac", 0},
                    format_case{"m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", 1024},
                    format_case{"wma", "asf", "wmav2", 2048},
                    format_case{"aiff", "aiff", "pcm_s16be", 0}),
    [](const testing::TestParamInfo<format_case>& row) { return std::string(row.param.format); });

// Every sample of the source is heard, from the first, in every format: the
// output decodes to the source in place (raw AAC aside, which cannot say
// where its audio starts) and at most one of its frames longer, the last
// frame's padding.
TEST(every_sample, is_kept_from_the_source_s_first_to_its_last)
{
    const struct {
        const char* format;
        std::int64_t frame;
        std::int64_t shift;  // samples the decoded output lies after the source
    } cases[] = {
        {"mp3", 1152, 0}, {"wav", 0, 0},   {"aac", 1024, 1024}, {"ogg", 0, 0},
        {"flac", 0, 0},   {"m4a", 0, 0},   {"wma", 2048, 0},    {"aiff", 0, 0},
    };
    TempDir folder;
    const auto source = fixtures::noisy_flac_mka();
    const std::int64_t source_samples = probe_audio(source).samples;
    for (const auto& row : cases) {
        const auto output = folder.path / (std::string("out.") + row.format);
        audio::extract_audio(source, output, row.format);

        const seam_measurement measured = measure_seams(source, output, output, source_samples);
        EXPECT_EQ(measured.one_encoder_shift, row.shift) << row.format << ": the audio starts in the wrong place";
        EXPECT_GE(measured.one_encoder_samples, source_samples + row.shift) << row.format << ": audio was lost";
        EXPECT_LE(measured.one_encoder_samples, source_samples + row.shift + row.frame)
            << row.format << ": more than the last frame's padding was added";
    }
}

struct source_case {
    const char* name;
    std::filesystem::path (*video)();
};

void PrintTo(const source_case& row, std::ostream* out)
{
    *out << row.name;
}

class every_video_kind : public testing::TestWithParam<source_case> {};

TEST_P(every_video_kind, yields_its_audio_as_mp3)
{
    TempDir folder;
    const auto output = folder.path / "out.mp3";
    const auto source = GetParam().video();

    audio::extract_audio(source, output, "mp3");

    const audio_probe original = probe_audio(source);
    audio_probe result = probe_audio(output);
    EXPECT_EQ(result.codec, "mp3");
    EXPECT_EQ(result.sample_rate, original.sample_rate);
    EXPECT_EQ(result.channels, original.channels);
    EXPECT_LE(std::llabs(result.samples - expected_samples(original, result)), 1152);
    expect_tone(result, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(videos, every_video_kind,
                         testing::Values(source_case{"mp4", fixtures::aac_mp4},
                                         source_case{"mov", fixtures::pcm_be_mov},
                                         source_case{"mkv", fixtures::vorbis_mkv},
                                         source_case{"avi", fixtures::mp3_avi}),
                         [](const testing::TestParamInfo<source_case>& row) { return std::string(row.param.name); });

// Rates an encoder does not take become the nearest one it does; more than
// two channels become stereo; mono stays mono.
TEST(output_shape, keeps_what_the_encoder_takes_and_adapts_the_rest)
{
    struct shape_case {
        std::filesystem::path (*video)();
        const char* format;
        int sample_rate;
        int channels;
    };
    const shape_case cases[] = {
        {fixtures::flac_96k_mkv, "mp3", 48000, 1},
        {fixtures::flac_96k_mkv, "wma", 48000, 1},
        {fixtures::flac_96k_mkv, "aac", 96000, 1},
        {fixtures::flac_96k_mkv, "ogg", 96000, 1},
        {fixtures::surround_mkv, "mp3", 48000, 2},
        {fixtures::surround_mkv, "m4a", 48000, 2},
        {fixtures::surround_mkv, "wav", 48000, 2},
    };
    TempDir folder;
    for (const auto& row : cases) {
        const auto source = row.video();
        const std::string what = source.filename().string() + " to " + row.format;
        const auto output = folder.path / (source.stem().string() + "." + row.format);

        audio::extract_audio(source, output, row.format);

        const audio_probe original = probe_audio(source);
        audio_probe result = probe_audio(output);
        EXPECT_EQ(result.sample_rate, row.sample_rate) << what;
        EXPECT_EQ(result.channels, row.channels) << what;
        EXPECT_LE(std::llabs(result.samples - expected_samples(original, result)), 2048) << what;
        EXPECT_GT(result.rms, tone_rms * 0.5) << what << ": the audio is (nearly) silent";
    }
}

}  // namespace
