#pragma once

#include "audio/ffmpeg_handles.hpp"

#include <cstdint>
#include <deque>
#include <vector>

namespace audio {

// MP3 frames from several encoders, joined into one stream. A Layer III
// frame's data may begin in the frames before it (the bit reservoir), which
// at a seam were written by another encoder. So each encoder's frames are
// first made self-contained (header, side information, then all of the
// frame's own data), and the joined stream lays the data out again, each
// frame's data as early as the reservoir allows, taking a higher bit rate
// for a frame only where its data would not fit otherwise.

// Follows one encoder's frames in order, keeping the reservoir they share.
struct mp3_unpacker {
    std::vector<std::uint8_t> recent;  // the latest frames' data bytes, enough for any back-reference
};

// Rewrites `packet` (the encoder's next frame) as a self-contained frame.
// Every frame of the encoder must pass through here, in order, kept or not.
// Throws joining_failed for a frame it cannot read.
void unpack_mp3_frame(mp3_unpacker& unpacker, AVPacket& packet);

// Lays self-contained frames out as one stream.
struct mp3_packer {
    struct pending {
        packet_ptr packet;             // self-contained, until written
        std::vector<std::uint8_t> slot;  // the frame's data area as it will be written
        std::int64_t slot_start = 0;     // position in the stream of data areas
    };
    std::deque<pending> frames;  // laid out but not yet handed on
    std::int64_t data_end = 0;   // where the data laid out so far ends
    std::int64_t slots_end = 0;  // where the data areas of the frames so far end
};

// Lays out the self-contained frame in `packet`; appends to `ready` the
// frames that are complete (no later frame can put data into them).
void pack_mp3_frame(mp3_packer& packer, packet_ptr packet, std::vector<packet_ptr>& ready);

// At the end of the stream: appends every frame still held.
void finish_mp3_frames(mp3_packer& packer, std::vector<packet_ptr>& ready);

}  // namespace audio
