#include "audio/format_table.hpp"

#include "audio/audio_formats.hpp"
#include "files/path_text.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace audio {

namespace {

// One row per entry of audio_formats, in the same order.
constexpr std::array<format_settings, 8> format_table{{
    // MP3 is always encoded by LAME, at VBR quality 2 (about 190 kb/s).
    {"mp3", "MP3", "libmp3lame", 0, 2, 0, false},
    {"wav", "16-bit PCM", "pcm_s16le", 0, -1, 0, true},
    {"aac", "AAC", "aac", 192000, -1, 0, true},
    {"ogg", "Vorbis", "libvorbis", 0, 5, 0, true},
    {"flac", "FLAC", "flac", 0, -1, 0, true},
    {"m4a", "AAC", "aac", 192000, -1, 0, true},
    {"wma", "WMA", "wmav2", 192000, -1, 48000, false},
    {"aiff", "16-bit PCM", "pcm_s16be", 0, -1, 0, true},
}};

constexpr bool rows_follow_audio_formats()
{
    for (std::size_t i = 0; i < audio_formats.size(); ++i) {
        if (format_table[i].identifier != audio_formats[i]) {
            return false;
        }
    }
    return true;
}
static_assert(rows_follow_audio_formats(), "one row per audio format, in the same order");

// The FORM chunk of an AIFF file states the size of the rest in 32 bits.
constexpr std::uint64_t aiff_largest_file = 0xFFFFFFFFULL;

// Audio file extensions and the container each one names. AIFF files and raw
// AAC streams get their tags in an ID3 chunk, which those muxers write only
// when asked to. ID3 tags are written as version 2.3, which more players
// read than 2.4 and for which FFmpeg writes correct sizes in chapter frames.
// A WAV file keeps room for the 64-bit sizes of RF64 and becomes one if it
// passes 4 GiB, where the 32-bit sizes would wrap; AIFF has no such form, so
// its files stop at the largest size its chunks can state.
//
// Covers: MP3 and AIFF (ID3 picture frame), M4A (the covr atom) and FLAC
// (its picture block) through the muxer; Ogg through a picture comment. WAV
// has no picture field that players read, the ASF muxer writes none, and the
// ADTS muxer of raw AAC takes no second stream. Chapters: ID3 chapter frames,
// the MP4 chapter track, ASF markers, and chapter comments in Ogg and FLAC;
// WAV and raw AAC get none (FFmpeg writes chapter frames in raw AAC's ID3v2.4
// tag with sizes that break past 127 bytes).
using cover = cover_place;
using chapters = chapter_place;
constexpr std::array<container_settings, 10> container_table{{
    {"mp3", "mp3", "id3v2_version=3", 0, cover::picture_stream, chapters::muxer},
    {"wav", "wav", "rf64=auto", 0, cover::none, chapters::none},
    {"aac", "adts", "write_id3v2=1", 0, cover::none, chapters::none},
    {"ogg", "ogg", "", 0, cover::vorbis_comment, chapters::vorbis_comment, true},
    {"oga", "ogg", "", 0, cover::vorbis_comment, chapters::vorbis_comment, true},
    {"flac", "flac", "", 0, cover::picture_stream, chapters::vorbis_comment, true},
    {"m4a", "ipod", "", 0, cover::picture_stream, chapters::muxer},
    {"wma", "asf", "", 0, cover::none, chapters::muxer, true},
    {"aiff", "aiff", "write_id3v2=1:id3v2_version=3", aiff_largest_file, cover::picture_stream, chapters::muxer,
     false, true},
    {"aif", "aiff", "write_id3v2=1:id3v2_version=3", aiff_largest_file, cover::picture_stream, chapters::muxer,
     false, true},
}};

std::string lower_case(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string known_extensions()
{
    std::string list;
    for (std::size_t i = 0; i < audio_formats.size(); ++i) {
        if (i > 0) {
            list += i + 1 == audio_formats.size() ? " or " : ", ";
        }
        list += "." + std::string(audio_formats[i]);
    }
    return list;
}

}  // namespace

const format_settings& settings_for_format(std::string_view identifier)
{
    const auto row = std::find_if(format_table.begin(), format_table.end(),
                                  [&](const format_settings& settings) {
                                      return settings.identifier == identifier;
                                  });
    if (row == format_table.end()) {
        throw std::runtime_error("\"" + std::string(identifier) + "\" is not a known audio format");
    }
    return *row;
}

const container_settings& container_for_path(const std::filesystem::path& path)
{
    const std::string dotted = files::utf8_text(path.extension());
    const std::string extension = dotted.empty() ? std::string() : lower_case(dotted.substr(1));
    const auto row = std::find_if(container_table.begin(), container_table.end(),
                                  [&](const container_settings& settings) {
                                      return settings.extension == extension;
                                  });
    if (row == container_table.end()) {
        const std::string what = extension.empty()
                                     ? "the destination file name has no extension"
                                     : "\"" + dotted + "\" is not an audio file extension";
        throw std::runtime_error(what + "; the destination must end in " + known_extensions());
    }
    return *row;
}

}  // namespace audio
