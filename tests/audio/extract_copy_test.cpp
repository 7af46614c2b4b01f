// When the source audio already is in the target codec, the engine moves its
// packets into the new container instead of re-encoding them.

#include "audio_fixtures.hpp"
#include "probe_audio.hpp"

#include "audio/extract_audio.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(copy_path, keeps_the_source_packets_when_the_codec_already_matches)
{
    struct copy_case {
        std::filesystem::path (*video)();
        const char* format;
    };
    const copy_case cases[] = {
        {fixtures::aac_mp4, "m4a"},    {fixtures::aac_mp4, "aac"},      {fixtures::vorbis_mkv, "ogg"},
        {fixtures::flac_96k_mkv, "flac"}, {fixtures::pcm_le_avi, "wav"}, {fixtures::pcm_be_mov, "aiff"},
    };
    TempDir folder;
    for (const auto& row : cases) {
        const auto source = row.video();
        const std::string what = source.filename().string() + " to " + row.format;
        const auto output = folder.path / (source.stem().string() + "." + row.format);

        audio::extract_audio(source, output, row.format);

        EXPECT_TRUE(audio_payload(output) == audio_payload(source))
            << what << ": the audio was re-encoded instead of copied";
        // Not every container records where the audio starts and ends (ADTS
        // keeps neither the AAC encoder's start-up delay nor the last frame's
        // padding), and FFmpeg versions differ in what they trim, so the
        // length to expect is that of the same copy made by FFmpeg's own
        // command line.
        const auto reference = folder.path / ("reference." + std::string(row.format));
        make_media(reference, {"-i", source.string(), "-vn", "-c:a", "copy"});
        const audio_probe original = probe_audio(source);
        const audio_probe result = probe_audio(output);
        EXPECT_EQ(result.samples, probe_audio(reference).samples) << what;
        EXPECT_GE(result.samples, original.samples) << what << ": audio was lost";
        EXPECT_EQ(result.sample_rate, original.sample_rate) << what;
        EXPECT_EQ(result.channels, original.channels) << what;
    }
}

TEST(copy_path, never_copies_mp3_which_is_always_made_by_lame)
{
    TempDir folder;
    const auto source = fixtures::mp3_avi();
    const auto output = folder.path / "out.mp3";

    audio::extract_audio(source, output, "mp3");

    EXPECT_FALSE(audio_payload(output) == audio_payload(source))
        << "the MP3 packets were copied instead of encoded with libmp3lame";
    EXPECT_EQ(probe_audio(output).codec, "mp3");
}

}  // namespace
