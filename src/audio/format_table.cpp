#include "audio/format_table.hpp"

#include "audio/audio_formats.hpp"
#include "audio/path_text.hpp"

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
// when asked to. A WAV file keeps room for the 64-bit sizes of RF64 and
// becomes one if it passes 4 GiB, where the 32-bit sizes would wrap; AIFF
// has no such form, so its files stop at the largest size its chunks can
// state.

constexpr std::array<container_settings, 10> container_table{{
    {"mp3", "mp3", ""},
    {"wav", "wav", "rf64=auto"},
    {"aac", "adts", "write_id3v2=1"},
    {"ogg", "ogg", ""},
    {"oga", "ogg", ""},
    {"flac", "flac", ""},
    {"m4a", "ipod", ""},
    {"wma", "asf", ""},
    {"aiff", "aiff", "write_id3v2=1", aiff_largest_file},
    {"aif", "aiff", "write_id3v2=1", aiff_largest_file},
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
    const std::string dotted = utf8_text(path.extension());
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
