#pragma once

#include "audio/audio_input.hpp"
#include "audio/audio_output.hpp"
#include "audio/extract_audio.hpp"
#include "audio/format_table.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

// A chapter's end when the source does not say where it ends.
inline constexpr std::int64_t chapter_end_unknown = INT64_MAX;

// The most chapters a file gets; the rest are left out. A chapter a minute
// for more than sixteen hours, and the most the Vorbis comment convention
// (CHAPTER001 to CHAPTER999) can number; a source with more holds no
// chapters a listener could page through, and every one costs a frame or
// a sample in the file's header. ID3 containers hold at most 255.
inline constexpr std::size_t largest_chapter_count = 999;

// `chapters` as a table a player can show, for audio of `duration_ms` (0:
// unknown): starts clipped to the audio's start and ends to its end;
// chapters left with no length (empty, reversed, before the start, or
// starting at or after the end) dropped; sorted by start, each ending where
// the next begins at the latest; the first `most` of them kept.
//
// The times are the source's, taken as times in the audio. Where the source's
// timestamps have gaps, a transcoded file closes them up (its samples follow
// one another) and a chapter after a gap comes early by the gap; this cannot
// be mended here, as most containers (MP3's ID3 tag, Ogg's and FLAC's
// comments) carry their chapters in the header, written before the audio
// has been read.
std::vector<chapter> tidy_chapters(std::vector<chapter> chapters, std::int64_t duration_ms,
                                   std::size_t most = largest_chapter_count);

// What the extraction writes besides the audio: the given details, with the
// source's own cover and chapters where none are given.
media_details details_for_output(const media_details& given, const audio_input& source);

// A front cover the muxer carries as a stream of its own (an attached
// picture): the stream is added before the header, the picture written
// right after it.
struct cover_stream {
    AVStream* stream = nullptr;  // owned by the output's muxer; null: no such cover
    std::vector<std::uint8_t> picture;
};

// What add_details() leaves for the steps after the header.
struct details_to_write {
    tag_map tags;        // for open_output_file(): the given tags and any comments
    cover_stream cover;  // for write_cover()
};

// Gives the output what its container holds of `details` before its header
// is written: a cover stream and chapters for the muxer, or the comments
// (returned, with the given tags) that carry them in Vorbis comments.
// `duration_ms` (0: unknown) ends a last chapter whose end is not known.
details_to_write add_details(audio_output& output, const container_settings& container,
                             const media_details& details, std::int64_t duration_ms);

// Hands the cover's picture, if it has a stream, to the muxer; call right
// after open_output_file(), before the audio, which some muxers hold back
// until the picture has come.
void write_cover(audio_output& output, const cover_stream& cover);

}  // namespace audio
