// When the source audio already is in the target codec, the engine moves its
// packets into the new container instead of re-encoding them.

#include "audio_fixtures.hpp"
#include "probe_audio.hpp"

#include "audio/extract_audio.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>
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

namespace {

std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first part of `whole`, as a download or copy that broke off leaves it:
// its header still describes all of it.
std::filesystem::path first_part_of(const std::filesystem::path& whole, const std::filesystem::path& folder,
                                    double part)
{
    const std::string bytes = file_bytes(whole);
    const auto path = folder / ("first_part_of_" + whole.filename().string());
    std::ofstream(path, std::ios::binary) << bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * part));
    return path;
}

// FLAC's stream info, the first metadata block after "fLaC".
std::string flac_stream_info(const std::filesystem::path& file)
{
    return file_bytes(file).substr(8, 34);
}

TEST(copy_path, a_copy_states_the_length_it_holds_never_its_source_header_s)
{
    // Every format the copy path writes whose header states a length (MP4's
    // come from the table of the packets its muxer writes, ADTS states none),
    // from a source cut short: its header still claims the whole.
    TempDir folder;
    const std::string noise = "anoisesrc=color=pink:amplitude=0.3:duration=4:sample_rate=44100";
    const struct {
        const char* format;
        const char* codec;
        // Vorbis: what FFmpeg decodes of a stream that lacks its last page
        // and what the copy's granule positions state differ by up to one
        // short block, the part of the last packet left to overlap.
        std::int64_t tolerance;
    } cases[] = {{"flac", "flac", 0}, {"wav", "pcm_s16le", 0}, {"aiff", "pcm_s16be", 0}, {"ogg", "libvorbis", 128}};
    for (const auto& row : cases) {
        const auto whole = folder.path / (std::string("whole.") + row.format);
        make_media(whole, {"-f", "lavfi", "-i", noise, "-ac", "2", "-c:a", row.codec});
        const auto source = first_part_of(whole, folder.path, 0.5);
        const auto output = folder.path / (std::string("copy.") + row.format);

        audio::extract_audio(source, output, row.format);

        const audio_probe result = probe_audio(output);
        EXPECT_EQ(result.codec, probe_audio(source).codec) << row.format;
        EXPECT_LT(result.samples, 3 * 44100) << row.format << ": the fixture is not cut short";
        EXPECT_LE(std::llabs(result.stated_samples - result.samples), row.tolerance)
            << row.format << ": states " << result.stated_samples << " samples, holds " << result.samples;
    }
}

TEST(copy_path, a_copied_flac_stream_states_its_true_length_and_no_false_md5)
{
    TempDir folder;
    const auto whole = folder.path / "whole.flac";
    make_media(whole, {"-f", "lavfi", "-i", "sine=frequency=660:duration=4:sample_rate=44100", "-c:a", "flac"});
    const auto source = first_part_of(whole, folder.path, 0.25);
    ASSERT_EQ(probe_audio(source).stated_samples, 4 * 44100) << "the source's header should claim the whole";
    const auto output = folder.path / "copy.flac";

    audio::extract_audio(source, output, "flac");

    const audio_probe result = probe_audio(output);
    EXPECT_EQ(result.stated_samples, result.samples);
    EXPECT_EQ(result.samples, probe_audio(source).samples) << "audio was lost or made up";
    EXPECT_EQ(flac_stream_info(output).substr(18), std::string(16, '\0')) << "an MD5 of audio the file lacks";

    // A whole source's copy states the same length and keeps its MD5.
    const auto true_copy = folder.path / "true_copy.flac";
    audio::extract_audio(whole, true_copy, "flac");
    EXPECT_EQ(flac_stream_info(true_copy).substr(10), flac_stream_info(whole).substr(10));
}

}  // namespace
