#pragma once

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace audio {

// What an image file's header says about the picture inside, read before
// anything is decoded: a file of a few hundred kilobytes may claim a picture
// whose decoding takes gigabytes.
struct picture_header {
    int width = 0;
    int height = 0;
    // Bytes of the decoded picture at full size, at most; FFmpeg's padding
    // of lines is left out, being small next to the picture.
    std::uint64_t picture_bytes = 0;
    // Bytes the decoder keeps besides the picture (a progressive JPEG keeps
    // every coefficient of every block until the last scan).
    std::uint64_t working_bytes = 0;
};

// The header of the JPEG, PNG, WebP or BMP picture in `bytes`; nothing when
// it is missing, cut short or claims no size. A JPEG is read through to its
// end, so that a second frame header cannot claim a larger picture than the
// first.
std::optional<picture_header> read_picture_header(const std::vector<std::uint8_t>& bytes, AVCodecID codec);

}  // namespace audio
