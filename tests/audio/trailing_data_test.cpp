// Data after a file's last audio packet (a tag a player or tagger added, or
// zero padding) is not audio: a demuxer that stumbles over it has reached the
// end of the audio, and the file converts as it would without it. The same
// stumble anywhere else still fails.

#include "probe_audio.hpp"

#include "audio/extract_audio.hpp"
#include "audio/trailing_data.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string little_endian_32(std::uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
    return bytes;
}

std::string id3v1_tag()
{
    std::string tag = "TAG";
    for (const char* field : {"A title", "An artist", "An album"}) {
        tag += std::string(field).append(30 - std::string(field).size(), '\0');
    }
    tag += "2024";
    tag += std::string(30, '\0');
    tag += '\x0c';  // genre
    return tag;
}

// An APEv2 tag with its header, two items and its footer.
std::string ape_tag()
{
    std::string items;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"Title", "After the audio"},
                                     std::pair<std::string, std::string>{"Artist", "Someone"}}) {
        items += little_endian_32(static_cast<std::uint32_t>(value.size())) + little_endian_32(0) + key +
                 std::string(1, '\0') + value;
    }
    const auto size = static_cast<std::uint32_t>(items.size() + 32);
    const auto block = [&](std::uint32_t flags) {
        return "APETAGEX" + little_endian_32(2000) + little_endian_32(size) + little_endian_32(2) +
               little_endian_32(flags) + std::string(8, '\0');
    };
    return block(0xA0000000U) + items + block(0x80000000U);
}

// Lyrics3 v2: its fields, then their size in six digits and "LYRICS200".
std::string lyrics3_tag()
{
    const std::string body = "LYRICSBEGININD00002" "10" "LYR00011" "Some words.";
    std::string size = std::to_string(body.size());
    return body + std::string(6 - size.size(), '0') + size + "LYRICS200";
}

struct trailer {
    const char* name;
    std::string bytes;
};

const trailer trailers[] = {
    {"ID3v1", id3v1_tag()},
    {"APEv2", ape_tag()},
    {"zero padding", std::string(4096, '\0')},
    {"APEv2, Lyrics3 and ID3v1", ape_tag() + lyrics3_tag() + id3v1_tag()},
};

struct source_kind {
    const char* extension;
    std::vector<std::string> audio_arguments;
};

const source_kind sources[] = {
    {"wv", {"-c:a", "wavpack"}},
    {"mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
    {"flac", {"-c:a", "flac"}},
    {"aac", {"-c:a", "aac", "-f", "adts"}},
    {"m4a", {"-c:a", "aac"}},
};

std::filesystem::path tone_file(const source_kind& kind)
{
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=440:duration=1.55:sample_rate=44100",
                                  "-ac", "2"};
    args.insert(args.end(), kind.audio_arguments.begin(), kind.audio_arguments.end());
    return cached_media(std::string("trailing_tone.") + kind.extension, args);
}

TEST(trailing_data, a_tag_or_padding_after_the_audio_converts_as_the_file_without_it)
{
    TempDir folder;
    for (const auto& kind : sources) {
        const auto plain = tone_file(kind);
        const auto plain_output = folder.path / (std::string("plain_") + kind.extension + ".wav");
        audio::extract_audio(plain, plain_output, "wav");
        const audio_probe expected = probe_audio(plain_output);
        ASSERT_GT(expected.samples, 0) << kind.extension;

        for (const auto& tail : trailers) {
            const std::string what = std::string(kind.extension) + " with " + tail.name;
            const auto tagged = folder.path / (std::string("tagged.") + kind.extension);
            write_file(tagged, read_file(plain) + tail.bytes);
            const auto output = folder.path / "tagged.wav";
            try {
                audio::extract_audio(tagged, output, "wav");
            } catch (const std::runtime_error& error) {
                ADD_FAILURE() << what << ": " << error.what();
                continue;
            }
            const audio_probe result = probe_audio(output);
            if (std::string(kind.extension) == "mp3" && tail.bytes.find_first_not_of('\0') == std::string::npos) {
                // FFmpeg's MP3 demuxer takes a file more than a sixteenth
                // longer than its Xing header says for two files joined and
                // ignores the header's frame count, and with it the encoder's
                // padding at the end, which is then heard (as from the
                // command line). A longer MP3 with the same padding is exact.
                EXPECT_GE(result.samples, expected.samples) << what;
                EXPECT_LE(result.samples, expected.samples + 1152) << what;
                continue;
            }
            EXPECT_EQ(result.samples, expected.samples) << what;
            EXPECT_NEAR(result.rms, expected.rms, 1e-4) << what;
        }
    }
}

TEST(trailing_data, a_file_cut_short_or_broken_inside_its_audio_is_still_refused)
{
    TempDir folder;
    const std::string whole = read_file(tone_file(sources[0]));
    const std::string half = whole.substr(0, whole.size() / 2);
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"cut in the middle", half},
        {"cut in the middle, then tagged", half + id3v1_tag()},
        {"a tag in the middle of the audio", half + id3v1_tag() + whole.substr(whole.size() / 2)},
    };
    for (const auto& file : damaged) {
        const auto input = folder.path / "damaged.wv";
        write_file(input, file.bytes);
        std::string error = "(no error)";
        try {
            audio::extract_audio(input, folder.path / "out.wav", "wav");
        } catch (const std::runtime_error& caught) {
            error = caught.what();
        }
        // Where the audio broke off, in the one sentence the error box shows.
        EXPECT_EQ(error.rfind("the video file is damaged or cut short after 0:0", 0), 0U)
            << file.name << ": " << error;
        EXPECT_FALSE(std::filesystem::exists(folder.path / "out.wav")) << file.name;
    }
}

TEST(trailing_data, only_known_tags_and_zeros_count_as_what_follows_the_audio)
{
    TempDir folder;
    const std::string audio(1000, 'a');
    const auto file = folder.path / "file.bin";
    const struct {
        const char* name;
        std::string tail;
        bool only_trailing;
    } cases[] = {
        {"nothing", "", true},
        {"ID3v1", id3v1_tag(), true},
        {"zeros, APEv2, zeros", std::string(300, '\0') + ape_tag() + std::string(10, '\0'), true},
        {"Lyrics3 and ID3v1", lyrics3_tag() + id3v1_tag(), true},
        {"a byte before the tag", "x" + id3v1_tag(), false},
        {"other bytes", "more audio", false},
    };
    for (const auto& row : cases) {
        write_file(file, audio + row.tail);
        EXPECT_EQ(audio::only_trailing_data_from(file, static_cast<std::int64_t>(audio.size())), row.only_trailing)
            << row.name;
    }
    EXPECT_FALSE(audio::only_trailing_data_from(folder.path / "missing", 0));
}

}  // namespace
