#pragma once

#include "audio/extract_audio.hpp"
#include "audio/ffmpeg_handles.hpp"
#include "audio/format_table.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace audio {

// The file being written: a muxer for the destination's container with one
// audio stream. `destination` is the path error texts name; the data goes to
// the temporary file the output was opened on.
struct audio_output {
    output_context_ptr format;
    AVStream* stream = nullptr;  // owned by `format`
    std::filesystem::path destination;
    // The largest file the container can describe (0: no limit); writing
    // past it fails rather than leave sizes that wrap.
    std::uint64_t largest_file = 0;
};

// A muxer for `container`, with one audio stream whose parameters the caller
// fills in before open_output_file().
audio_output create_output(const container_settings& container, const std::filesystem::path& destination);

// Throws std::runtime_error when the output's container cannot hold audio of
// `codec`; `audio_name` names that audio in the error text ("MP3").
void ensure_container_holds(const audio_output& output, AVCodecID codec, std::string_view audio_name);

// Creates the file at `file`, sets the global tags (the source's, then
// `extra_tags` over them) and writes the container's header.
void open_output_file(audio_output& output, const std::filesystem::path& file,
                      const container_settings& container, const AVDictionary* source_tags,
                      const tag_map& extra_tags);

// Hands one packet (in the stream's time base) to the muxer.
void write_packet(audio_output& output, AVPacket& packet);

// Writes the trailer and closes the file, reporting a failed final write.
void finish_output_file(audio_output& output);

}  // namespace audio
