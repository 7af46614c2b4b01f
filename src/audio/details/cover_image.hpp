#pragma once

#include "audio/extract_audio.hpp"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audio {

// A cover ready for a container: a JPEG or PNG image and what it shows.
struct cover_image {
    AVCodecID codec = AV_CODEC_ID_NONE;  // AV_CODEC_ID_MJPEG or AV_CODEC_ID_PNG
    std::string mime;                    // "image/jpeg" or "image/png"
    int width = 0;
    int height = 0;
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
    std::vector<std::uint8_t> bytes;
};

// Longest side of a cover, in pixels; larger pictures are scaled down.
inline constexpr int largest_cover_side = 1600;
// A JPEG or PNG picture up to this size and side is kept as it is.
inline constexpr std::size_t largest_kept_cover = 1 << 20;

// What decoding a cover may take, by its header: the decoded picture, the
// decoder's own buffers and the copy of the file handed to it. A picture
// that needs more is left out unread. An 8-bit picture of 4096x4096 fits:
// 64 MiB as RGBA; the costliest, a progressive JPEG of that size with
// full-resolution colour, is decoded at half size and keeps 96 MiB of
// coefficients besides 12 MiB of picture. Scaling and encoding the cover
// come to about 10 MB more.
inline constexpr std::uint64_t largest_cover_decoding = 112ULL << 20;

// `picture` decoded and, unless it already is a JPEG or PNG image within the
// limits above, scaled down (never up) and encoded as JPEG. Nothing when the
// bytes are not a picture FFmpeg can read, or one whose decoding would take
// more than `largest_cover_decoding`.
std::optional<cover_image> prepare_cover(const cover_picture& picture);

// The picture as a FLAC picture block (type "front cover"), without the block
// header: the form Vorbis comments carry, base64-encoded, as
// METADATA_BLOCK_PICTURE.
std::vector<std::uint8_t> flac_picture_block(const cover_image& cover);

}  // namespace audio
