// What the user is told when a conversion cannot be done, and that a failed
// conversion leaves no trace: no partial file, no damaged earlier file.

#include "audio_fixtures.hpp"
#include "probe_audio.hpp"

#include "audio/extract_audio.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs conversions that must fail, or must succeed under awkward conditions, and checks the
// message as well as what is left on disk. The outcome becomes a string: the text of a
// std::runtime_error, or "(no error)" after a success, so a conversion that wrongly succeeds shows
// up as a text mismatch. Inputs are prepared as raw bytes in a temporary folder belonging to the
// test, the conversion runs, and then a folder listing shows whether anything besides the wanted
// files remains.
std::string error_of(const std::filesystem::path& input, const std::filesystem::path& output,
                     const std::string& format)
{
    try {
        audio::extract_audio(input, output, format);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are written out before a conversion opens the file. Binary mode keeps
// line ends and media data unchanged.
void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty expected
// bytes also catches a file that has vanished.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists one level only, folders included, in an order the standard leaves open. Callers therefore
// compare at most one name, or just the count; sort the result before comparing longer lists.
std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The first half of an MP4 whose index sits at its end, as a download that
// broke off leaves it.
std::filesystem::path truncated_copy_of(const std::filesystem::path& video, const std::filesystem::path& folder)
{
    const std::string bytes = read_file(video);
    const auto path = folder / "truncated.mp4";
    write_file(path, bytes.substr(0, bytes.size() / 2));
    return path;
}

TEST(conversion_errors, say_what_failed_and_leave_no_file)
{
    TempDir inputs;
    // Kept apart from the inputs so that this folder must be entirely empty at the end.
    TempDir outputs;
    write_file(inputs.path / "notes.mp4", "These are my notes, not a video.\n");
    write_file(inputs.path / "empty.mp4", "");
    const auto good = fixtures::aac_mp4();

    struct error_case {
        std::filesystem::path input;
        std::filesystem::path output;
        const char* format;
        // Only has to occur somewhere in the message. The row for the empty file uses this to
        // leave open the reason that follows the colon.
        std::string expected;
    };
    // The truncated copy is made while this array is being built, so it exists before the first
    // conversion. Rows about the destination or format use a good source, leaving just one thing
    // wrong in each.
    const error_case cases[] = {
        {fixtures::silent_mp4(), outputs.path / "a.mp3", "mp3", "the file has no audio track"},
        {inputs.path / "notes.mp4", outputs.path / "b.mp3", "mp3",
         "not a readable media file: Invalid data found when processing input"},
        {inputs.path / "empty.mp4", outputs.path / "c.wav", "wav", "not a readable media file: "},
        {truncated_copy_of(good, inputs.path), outputs.path / "d.flac", "flac",
         "not a readable media file: Invalid data found when processing input"},
        {inputs.path / "missing.mp4", outputs.path / "e.mp3", "mp3",
         "cannot open the video file \"" + (inputs.path / "missing.mp4").string() +
             "\": No such file or directory"},
        {good, outputs.path / "f.xyz", "mp3",
         "\".xyz\" is not an audio file extension; the destination must end in .mp3, .wav, .aac, .ogg, "
         ".flac, .m4a, .wma or .aiff"},
        {good, outputs.path / "g", "wav", "the destination file name has no extension"},
        {good, outputs.path / "h.aac", "mp3", "a .aac file cannot hold MP3 audio"},
        {good, outputs.path / "i.m4a", "flac", "a .m4a file cannot hold FLAC audio"},
        {good, outputs.path / "no such folder" / "j.mp3", "mp3",
         "cannot write the destination \"" + (outputs.path / "no such folder" / "j.mp3").string() +
             "\": No such file or directory"},
        {good, outputs.path / "k.mp3", "opus", "\"opus\" is not a known audio format"},
    };
    for (const auto& row : cases) {
        const std::string text = error_of(row.input, row.output, row.format);
        EXPECT_NE(text.find(row.expected), std::string::npos)
            << "converting " << row.input.filename() << " to " << row.output.filename() << " showed \"" << text
            << "\" instead of \"" << row.expected << "\"";
    }
    // Checked once after all rows. Folders are listed too, so creating "no such folder" on the way
    // to the failure would also be noticed.
    EXPECT_TRUE(names_in(outputs.path).empty()) << "a failed conversion left a file behind";
}

TEST(conversion_errors, keep_an_existing_destination_byte_for_byte)
{
    TempDir folder;
    const auto destination = folder.path / "song.mp3";
    const std::string earlier = "an earlier, precious recording";
    write_file(destination, earlier);

    EXPECT_EQ(error_of(fixtures::silent_mp4(), destination, "mp3"), "the file has no audio track");

    EXPECT_EQ(read_file(destination), earlier) << "a failed conversion damaged the file it was to replace";
    // Exactly this one name means that the old file is still there and no temporary file lies
    // beside it.
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"song.mp3"});
}

TEST(conversion_errors, remove_the_finished_temporary_file_when_it_cannot_be_put_in_place)
{
    TempDir folder;
    // A folder in the way: the audio is written in full but cannot take its name.
    const auto destination = folder.path / "song.ogg";
    std::filesystem::create_directory(destination);
    // Gives the folder contents, so the test can also tell whether the failed replacement touched
    // what was inside.
    write_file(destination / "keep.txt", "kept");

    const std::string text = error_of(fixtures::aac_mp4(), destination, "ogg");

    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the system's reason after the colon may vary.
    EXPECT_EQ(text.rfind("cannot write the destination \"" + destination.string() + "\": ", 0), 0U) << text;
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"song.ogg"}) << "the temporary file was left behind";
    EXPECT_EQ(read_file(destination / "keep.txt"), "kept");
}

TEST(conversion_results, replace_an_existing_destination_once_complete)
{
    TempDir folder;
    const auto destination = folder.path / "song.flac";
    write_file(destination, "old");

    audio::extract_audio(fixtures::aac_mp4(), destination, "flac");

    // The earlier content was the text "old", so finding a FLAC stream proves that the file was
    // replaced.
    EXPECT_EQ(probe_audio(destination).codec, "flac");
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"song.flac"});
}

// A destination name may use every byte the file system allows for a name;
// the file written on the way there must not need more.
TEST(conversion_results, take_destination_names_of_the_longest_length_allowed)
{
    TempDir folder;
    std::u8string cjk;
    for (int i = 0; i < 83; ++i) {
        cjk += u8"\u97f3";  // three bytes in UTF-8
    }
    // Both names come to 255 bytes: 251 + 4 for ".mp3", and 83 * 3 = 249 plus 6 for "ab.m4a". A
    // suffix added to either for a temporary file would exceed a 255-byte limit.
    const std::u8string names[] = {std::u8string(251, u8'a') + u8".mp3", cjk + u8"ab.m4a"};
    for (const std::u8string& name : names) {
        ASSERT_EQ(name.size(), 255U);
        const std::filesystem::path destination = folder.path / std::filesystem::path(name);

        std::string text = "(no error)";
        try {
            audio::extract_audio(fixtures::aac_mp4(), destination, destination.extension().string().substr(1));
        } catch (const std::runtime_error& error) {
            text = error.what();
        }

        // Nine bytes are three whole characters of the second name, so the message does not break
        // off inside a UTF-8 sequence.
        EXPECT_EQ(text, "(no error)") << "a name of 255 bytes starting " << destination.filename().string().substr(0, 9);
        EXPECT_GT(probe_audio(destination).samples, 0);
    }
    EXPECT_EQ(names_in(folder.path).size(), 2U) << "a temporary file was left behind";
}

// An MP4 that was cut off after its index (written at the start) still has
// the first part of its audio, which is converted as players would play it.
TEST(conversion_results, convert_what_a_cut_off_video_still_holds)
{
    TempDir folder;
    const auto whole = folder.path / "whole.mp4";
    // Moves the index ahead of the media data without re-encoding, so cutting the file in half
    // costs audio but not the index. The same cut with the index at the end gives the unreadable
    // file of the error table.
    make_media(whole, {"-i", fixtures::aac_mp4().string(), "-c", "copy", "-movflags", "+faststart"});
    const std::string bytes = read_file(whole);
    const auto cut = folder.path / "cut.mp4";
    write_file(cut, bytes.substr(0, bytes.size() / 2));

    audio::extract_audio(cut, folder.path / "part.mp3", "mp3");

    const audio_probe part = probe_audio(folder.path / "part.mp3");
    EXPECT_GT(part.samples, 0);
    EXPECT_LT(part.samples, probe_audio(whole).samples);
}

// File names are never taken for FFmpeg protocol addresses.
TEST(conversion_results, treat_names_that_look_like_addresses_as_local_files)
{
    TempDir folder;
    std::filesystem::copy_file(fixtures::aac_mp4(), folder.path / "http:clip.mp4");
    const auto previous = std::filesystem::current_path();
    // The names must be passed as relative ones, since an absolute path would not begin with
    // "http:" or "concat:".
    std::filesystem::current_path(folder.path);

    std::string text = "(no error)";
    try {
        audio::extract_audio("http:clip.mp4", "concat:song.mp3", "mp3");
    } catch (const std::runtime_error& error) {
        text = error.what();
    }
    // The working directory belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes away.
    std::filesystem::current_path(previous);

    EXPECT_EQ(text, "(no error)");
    EXPECT_EQ(probe_audio(folder.path / "concat:song.mp3").codec, "mp3");
}

}  // namespace
