// When the source audio already is in the target codec, the engine moves its
// packets into the new container instead of re-encoding them.

#include "audio_fixtures.hpp"
#include "probe_audio.hpp"

#include "audio/extract_audio.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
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

TEST(copy_path, recordings_joined_end_to_end_play_on_where_the_clock_restarts)
{
    TempDir folder;
    // Two transport-stream recordings appended byte for byte: the second
    // one's times start again from the beginning.
    const auto part = folder.path / "part.ts";
    make_media(part, {"-f", "lavfi", "-i", "sine=frequency=500:duration=1:sample_rate=48000", "-c:a", "aac"});
    const auto joined = folder.path / "joined.ts";
    {
        std::ifstream in(part, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::ofstream(joined, std::ios::binary) << bytes << bytes;
    }
    const auto output = folder.path / "joined.m4a";

    audio::extract_audio(joined, output, "m4a");

    const audio_probe result = probe_audio(output);
    EXPECT_EQ(result.codec, "aac");
    EXPECT_EQ(result.samples, 2 * probe_audio(part).samples) << "a gap or an overlap where the clock restarts";
}

}  // namespace
