#pragma once

#include "audio/audio_source.hpp"
#include "audio/ffmpeg_handles.hpp"
#include "audio/growing/growing_file_reader.hpp"
#include "audio/growing/mp4_layout.hpp"

#include <cstdint>
#include <filesystem>

namespace audio {

// An opened media file and the audio track chosen from it. Every other
// track is discarded, so the demuxer skips its data instead of reading it.
struct audio_input {
    // A source still being written is read through an I/O context of the
    // engine's own over this reader; both outlive `format`, which uses them.
    std::unique_ptr<growing_file_reader> growing;
    io_context_ptr io;
    input_context_ptr format;
    AVStream* stream = nullptr;  // owned by `format`
    // For a source still being written: what its start says an MP4 gives
    // only once it is complete, and the length its writer expects it to
    // have (0 when unknown).
    mp4_layout layout;
    double expected_seconds = 0;
    // A finished file's path, and where the last packet of the chosen track
    // read so far ends in it (-1: none read, or none with a known place).
    std::filesystem::path path;
    std::int64_t audio_end = -1;
    // Where the audio read so far ends, in the track's time base.
    std::int64_t audio_end_time = AV_NOPTS_VALUE;
};

// Opens `path` and picks its best audio track. Throws std::runtime_error
// when the file cannot be opened, is not media, or has no audio track.
audio_input open_audio_input(const std::filesystem::path& path);

// Like the above, for a source that may still be written: its reads wait for
// more bytes, and it ends only where its writer reported it whole. Only
// containers that can be read front to back are opened so; anything else
// (an MP4 whose index comes last, say) throws std::runtime_error.
audio_input open_audio_input(const audio_source& source);

// For a source still being written: reads it to its end, which throws
// std::runtime_error unless the writer finished it and it is the very file
// that was read. Nothing for a finished file. A result is kept only after
// this: the demuxer may stop before the source's last bytes.
void confirm_source_whole(audio_input& input);

// A decoder for the chosen track, opened. Throws std::runtime_error when
// FFmpeg has none for its codec.
codec_context_ptr open_decoder(const AVStream& stream);

// Reads the next packet of the chosen track into `packet`; false at the end
// of the file. A read that fails where all that is left of a finished file is
// a tag or padding (trailing_data.hpp) is that end too. Throws
// std::runtime_error when the file cannot be read on.
bool read_audio_packet(audio_input& input, AVPacket& packet);

}  // namespace audio
