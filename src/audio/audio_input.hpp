#pragma once

#include "audio/ffmpeg_handles.hpp"

#include <filesystem>

namespace audio {

// An opened media file and the audio track chosen from it. Every other
// track is discarded, so the demuxer skips its data instead of reading it.
struct audio_input {
    input_context_ptr format;
    AVStream* stream = nullptr;  // owned by `format`
};

// Opens `path` and picks its best audio track. Throws std::runtime_error
// when the file cannot be opened, is not media, or has no audio track.
audio_input open_audio_input(const std::filesystem::path& path);

// A decoder for the chosen track, opened. Throws std::runtime_error when
// FFmpeg has none for its codec.
codec_context_ptr open_decoder(const AVStream& stream);

// Reads the next packet of the chosen track into `packet`; false at the end
// of the file. Throws std::runtime_error when the file cannot be read on.
bool read_audio_packet(audio_input& input, AVPacket& packet);

}  // namespace audio
