#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace audio {

// How the engine writes one audio format: which encoder, with which settings.
struct format_settings {
    std::string_view identifier;  // "mp3", ... as in audio_formats
    std::string_view name;        // "MP3": how error texts name the audio
    std::string_view encoder;     // FFmpeg encoder name
    std::int64_t bit_rate;        // bits per second; 0 when `quality` is used or none applies
    int quality;                  // variable bit rate quality (encoder's own scale); -1 for none
    int max_sample_rate;          // highest rate the encoder takes; 0 when it lists its own rates or has no limit
    bool copy_matching_source;    // copy packets untouched when the source already is in this codec
};

// How a container keeps a cover picture or chapters.
enum class cover_place {
    none,
    picture_stream,  // an attached-picture stream the muxer turns into its own picture field
    vorbis_comment,  // a METADATA_BLOCK_PICTURE comment the program builds itself
};
enum class chapter_place {
    none,
    muxer,           // the muxer writes the chapters it is given
    vorbis_comment,  // CHAPTERnnn and CHAPTERnnnNAME comments the program builds itself
};

// What file type an extension stands for.
struct container_settings {
    std::string_view extension;       // without the dot, lower case
    std::string_view muxer;           // FFmpeg muxer name
    std::string_view muxer_options;   // "key=value:key=value" options for the muxer, may be empty
    std::uint64_t largest_file = 0;   // bytes the container can describe; 0 for no limit
    cover_place cover = cover_place::none;
    chapter_place chapters = chapter_place::none;
    // The container has one field for a comment and a description (Vorbis
    // comments, ASF); when both are given the description keeps it.
    bool comment_is_description = false;
    // The tags (and the cover with them) are written after the audio, so the
    // size limit must leave room for them.
    bool tags_at_end = false;
};

// The settings of `identifier`; throws std::runtime_error for an unknown one.
const format_settings& settings_for_format(std::string_view identifier);

// The container for the extension of `path`; throws std::runtime_error with
// a user-readable text when the extension is not that of an audio file type.
const container_settings& container_for_path(const std::filesystem::path& path);

}  // namespace audio
