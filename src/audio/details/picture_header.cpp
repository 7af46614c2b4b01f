#include "audio/details/picture_header.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace audio {

namespace {

using bytes_t = std::vector<std::uint8_t>;

std::uint32_t be16(const bytes_t& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t be32(const bytes_t& bytes, std::size_t at)
{
    return be16(bytes, at) << 16 | be16(bytes, at + 2);
}

std::uint32_t le16(const bytes_t& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le24(const bytes_t& bytes, std::size_t at)
{
    return le16(bytes, at) | static_cast<std::uint32_t>(bytes[at + 2]) << 16;
}

std::uint32_t le32(const bytes_t& bytes, std::size_t at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

std::uint64_t pixels(std::uint64_t width, std::uint64_t height)
{
    return width * height;
}

// Sizes beyond what a 32-bit int holds are no picture any decoder takes.
std::optional<picture_header> sized(std::uint64_t width, std::uint64_t height, std::uint64_t picture_bytes,
                                    std::uint64_t working_bytes)
{
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return std::nullopt;
    }
    return picture_header{static_cast<int>(width), static_cast<int>(height), picture_bytes, working_bytes};
}

// IHDR comes first in every PNG file, and the decoder refuses a second one.
std::optional<picture_header> png_header(const bytes_t& bytes)
{
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    const std::uint64_t width = be32(bytes, 16);
    const std::uint64_t height = be32(bytes, 20);
    const unsigned depth = bytes[24];
    const unsigned colour = bytes[25];
    // Channels as decoded: a transparency chunk gives grey and colour
    // pictures an alpha channel; a palette picture stays one byte a pixel.
    const std::uint64_t channels = colour == 3 ? 1 : (colour == 2 || colour == 6) ? 4 : 2;
    const std::uint64_t sample_bytes = depth > 8 ? 2 : 1;
    const std::uint64_t row = width * channels * sample_bytes;
    // The decoder keeps the row before the current one and a row being
    // unfiltered.
    return sized(width, height, pixels(width, height) * channels * sample_bytes, 4 * row);
}

bool is_frame_header(unsigned marker)
{
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_progressive(unsigned marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// One JPEG frame header: the picture as decoded, every plane counted at the
// size of the largest (some sampling layouts are widened to it), and for a
// progressive picture its coefficients, two bytes a sample, rounded up to
// whole blocks.
std::optional<picture_header> jpeg_frame(const bytes_t& bytes, std::size_t at, std::size_t length, unsigned marker)
{
    if (length < 8) {
        return std::nullopt;
    }
    const unsigned precision = bytes[at];
    const std::uint64_t height = be16(bytes, at + 1);
    const std::uint64_t width = be16(bytes, at + 3);
    const std::size_t components = bytes[at + 5];
    if (components == 0 || length < 6 + 3 * components) {
        return std::nullopt;
    }
    std::uint64_t largest_h = 1;
    std::uint64_t largest_v = 1;
    for (std::size_t i = 0; i < components; ++i) {
        const unsigned sampling = bytes[at + 6 + 3 * i + 1];
        largest_h = std::max<std::uint64_t>(largest_h, sampling >> 4);
        largest_v = std::max<std::uint64_t>(largest_v, sampling & 15);
    }
    const std::uint64_t blocks_across = (width + 8 * largest_h - 1) / (8 * largest_h);
    const std::uint64_t blocks_down = (height + 8 * largest_v - 1) / (8 * largest_v);
    std::uint64_t coefficients = 0;
    if (is_progressive(marker)) {
        for (std::size_t i = 0; i < components; ++i) {
            const unsigned sampling = bytes[at + 6 + 3 * i + 1];
            coefficients += blocks_across * blocks_down * (sampling >> 4) * (sampling & 15) * 64 * 2;
        }
    }
    const std::uint64_t padded = blocks_across * 8 * largest_h * blocks_down * 8 * largest_v;
    return sized(width, height, padded * components * (precision > 8 ? 2 : 1), coefficients);
}

// After a scan header comes entropy-coded data up to the next marker that is
// not a stuffed byte (FF 00) or a restart (FF D0..D7).
std::size_t end_of_scan(const bytes_t& bytes, std::size_t at)
{
    while (at + 1 < bytes.size()) {
        if (bytes[at] == 0xFF && bytes[at + 1] != 0 && (bytes[at + 1] < 0xD0 || bytes[at + 1] > 0xD7)) {
            return at;
        }
        ++at;
    }
    return bytes.size();
}

// Every frame header up to the end of the picture; the largest claim counts.
std::optional<picture_header> jpeg_header(const bytes_t& bytes)
{
    std::optional<picture_header> largest;
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (bytes[at] != 0xFF) {
            ++at;  // stray bytes between segments, which decoders skip too
            continue;
        }
        const unsigned marker = bytes[at + 1];
        at += 2;
        if (marker == 0xFF || marker == 0x00 || marker == 0x01 || marker == 0xD8 ||
            (marker >= 0xD0 && marker <= 0xD7)) {
            if (marker == 0xFF) {
                --at;  // fill bytes before a marker
            }
            continue;
        }
        if (marker == 0xD9) {
            break;  // the end of the picture
        }
        if (at + 2 > bytes.size()) {
            break;
        }
        const std::size_t length = be16(bytes, at);
        if (length < 2 || at + length > bytes.size()) {
            break;
        }
        if (is_frame_header(marker)) {
            const std::optional<picture_header> frame = jpeg_frame(bytes, at + 2, length - 2, marker);
            if (!frame) {
                return std::nullopt;
            }
            if (!largest || frame->picture_bytes + frame->working_bytes >
                                largest->picture_bytes + largest->working_bytes) {
                largest = frame;
            }
        }
        at += length;
        if (marker == 0xDA) {
            at = end_of_scan(bytes, at);
        }
    }
    return largest;
}

// The sizes in the RIFF chunks of a WebP file: the lossy (VP8) or lossless
// (VP8L) picture and the extended format's canvas (VP8X), the largest
// counting. A lossy picture decodes to planar YUV, with an alpha plane when
// it has one whose own decoding may take a lossless picture of the same
// size; a lossless one to 4 bytes a pixel, with room for its transforms
// (a lossless 4096x4096 picture was measured at 4.6 bytes a pixel in all,
// scaling and JPEG encoding included).
std::optional<picture_header> webp_header(const bytes_t& bytes)
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool lossless = false;
    bool alpha = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint8_t* fourcc = bytes.data() + at;
        const std::size_t size = le32(bytes, at + 4);
        const std::size_t payload = at + 8;
        if (size > bytes.size() - payload) {
            break;
        }
        std::uint64_t chunk_width = 0;
        std::uint64_t chunk_height = 0;
        if (std::memcmp(fourcc, "VP8 ", 4) == 0 && size >= 10) {
            chunk_width = le16(bytes, payload + 6) & 0x3FFF;
            chunk_height = le16(bytes, payload + 8) & 0x3FFF;
        } else if (std::memcmp(fourcc, "VP8L", 4) == 0 && size >= 5) {
            const std::uint32_t bits = le32(bytes, payload + 1);
            chunk_width = (bits & 0x3FFF) + 1;
            chunk_height = (bits >> 14 & 0x3FFF) + 1;
            lossless = true;
        } else if (std::memcmp(fourcc, "VP8X", 4) == 0 && size >= 10) {
            chunk_width = le24(bytes, payload + 4) + 1;
            chunk_height = le24(bytes, payload + 7) + 1;
        } else if (std::memcmp(fourcc, "ALPH", 4) == 0) {
            alpha = true;
        }
        width = std::max(width, chunk_width);
        height = std::max(height, chunk_height);
        at = payload + size + (size & 1);
    }
    const std::uint64_t count = pixels(width, height);
    if (lossless) {
        return sized(width, height, 4 * count, count);
    }
    return sized(width, height, (alpha ? 5 : 3) * count / 2, alpha ? 4 * count : count / 2);
}

// BITMAPINFOHEADER and its successors, or the old OS/2 header of 12 bytes.
// Pictures of 8 bits a pixel or fewer decode to one byte a pixel.
std::optional<picture_header> bmp_header(const bytes_t& bytes)
{
    if (bytes.size() < 14 + 12) {
        return std::nullopt;
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    unsigned bits = 0;
    if (le32(bytes, 14) == 12) {
        width = le16(bytes, 18);
        height = le16(bytes, 20);
        bits = le16(bytes, 24);
    } else {
        if (bytes.size() < 14 + 16) {
            return std::nullopt;
        }
        const auto signed_width = static_cast<std::int32_t>(le32(bytes, 18));
        const auto signed_height = static_cast<std::int32_t>(le32(bytes, 22));
        // A negative height marks a picture stored top row first.
        width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_width)));
        height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_height)));
        bits = le16(bytes, 28);
    }
    const std::uint64_t pixel_bytes = std::max(1U, (bits + 7) / 8);
    return sized(width, height, pixels(width, height) * pixel_bytes, 0);
}

}  // namespace

std::optional<picture_header> read_picture_header(const std::vector<std::uint8_t>& bytes, AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_PNG:
        return png_header(bytes);
    case AV_CODEC_ID_MJPEG:
        return jpeg_header(bytes);
    case AV_CODEC_ID_WEBP:
        return webp_header(bytes);
    case AV_CODEC_ID_BMP:
        return bmp_header(bytes);
    default:
        return std::nullopt;
    }
}

}  // namespace audio
