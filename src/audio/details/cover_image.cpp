#include "audio/details/cover_image.hpp"

#include "audio/details/picture_header.hpp"
#include "audio/ffmpeg_handles.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace audio {

namespace {

struct scaler_deleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using scaler_ptr = std::unique_ptr<SwsContext, scaler_deleter>;

bool starts_with(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* magic)
{
    const std::size_t length = std::strlen(magic);
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
}

// The image codec, told from the file's first bytes; a mime type from the
// web is not to be trusted.
AVCodecID codec_of_picture(const std::vector<std::uint8_t>& bytes)
{
    if (starts_with(bytes, 0, "\xFF\xD8\xFF")) {
        return AV_CODEC_ID_MJPEG;
    }
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1A\n")) {
        return AV_CODEC_ID_PNG;
    }
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) {
        return AV_CODEC_ID_WEBP;
    }
    if (starts_with(bytes, 0, "BM")) {
        return AV_CODEC_ID_BMP;
    }
    return AV_CODEC_ID_NONE;
}

// A JPEG much larger than a cover is decoded at a half, a quarter or an
// eighth of its size (FFmpeg's "lowres"), never below the largest cover side:
// the picture the decoder keeps shrinks by as much squared.
int jpeg_shrink_steps(const picture_header& header)
{
    int steps = 0;
    while (steps < 3 && (std::max(header.width, header.height) >> (steps + 1)) >= largest_cover_side) {
        ++steps;
    }
    return steps;
}

// What decoding the picture takes, by its header, at `shrink_steps`: the
// decoder's picture and buffers, and the copy of the file it reads from (as
// large as the picture for an uncompressed BMP).
std::uint64_t decoding_cost(const picture_header& header, int shrink_steps, std::size_t file_bytes)
{
    return (header.picture_bytes >> (2 * shrink_steps)) + header.working_bytes + file_bytes;
}

codec_context_ptr open_picture_decoder(AVCodecID codec_id, const picture_header& header, int shrink_steps)
{
    const AVCodec* codec = avcodec_find_decoder(codec_id);
    codec_context_ptr decoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder) {
        return nullptr;
    }
    // The header was measured; a picture that turns out larger than it said
    // (a second frame header, say) is refused by the decoder itself. FFmpeg
    // checks a width rounded up to its line alignment and JPEG sizes rounded
    // to whole blocks, hence the margins.
    decoder->max_pixels = (static_cast<std::int64_t>(header.width) + 64) * (header.height + 16);
    decoder->lowres = std::min(shrink_steps, static_cast<int>(codec->max_lowres));
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return decoder;
}

// FFmpeg's own JPEG encoder at a high fixed quality.
codec_context_ptr open_jpeg_encoder(int width, int height)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    codec_context_ptr encoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    if (!encoder) {
        return nullptr;
    }
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder->time_base = {1, 1};
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return encoder;
}

frame_ptr decode_picture(const std::vector<std::uint8_t>& bytes, AVCodecID codec, const picture_header& header,
                         int shrink_steps)
{
    const codec_context_ptr decoder = open_picture_decoder(codec, header, shrink_steps);
    packet_ptr packet(av_packet_alloc());
    frame_ptr frame(av_frame_alloc());
    if (!decoder || !packet || !frame || bytes.size() > static_cast<std::size_t>(INT32_MAX / 2) ||
        av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        return nullptr;
    }
    std::memcpy(packet->data, bytes.data(), bytes.size());
    if (avcodec_send_packet(decoder.get(), packet.get()) < 0) {
        return nullptr;
    }
    avcodec_send_packet(decoder.get(), nullptr);
    if (avcodec_receive_frame(decoder.get(), frame.get()) < 0 || frame->width <= 0 || frame->height <= 0) {
        return nullptr;
    }
    return frame;
}

// `picture` scaled to fit `largest_cover_side` and encoded as JPEG.
std::optional<cover_image> encode_jpeg(const AVFrame& picture)
{
    const double shrink =
        std::min(1.0, static_cast<double>(largest_cover_side) / std::max(picture.width, picture.height));
    frame_ptr scaled(av_frame_alloc());
    if (!scaled) {
        return std::nullopt;
    }
    scaled->width = std::max(1, static_cast<int>(picture.width * shrink + 0.5));
    scaled->height = std::max(1, static_cast<int>(picture.height * shrink + 0.5));
    scaled->format = AV_PIX_FMT_YUVJ420P;
    if (av_frame_get_buffer(scaled.get(), 0) < 0) {
        return std::nullopt;
    }
    const scaler_ptr scaler(sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                                           scaled->width, scaled->height, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC,
                                           nullptr, nullptr, nullptr));
    if (!scaler || sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, scaled->data,
                             scaled->linesize) <= 0) {
        return std::nullopt;
    }

    const codec_context_ptr encoder = open_jpeg_encoder(scaled->width, scaled->height);
    packet_ptr packet(av_packet_alloc());
    if (!encoder || !packet) {
        return std::nullopt;
    }
    scaled->quality = encoder->global_quality;
    if (avcodec_send_frame(encoder.get(), scaled.get()) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        return std::nullopt;
    }
    cover_image cover;
    cover.codec = AV_CODEC_ID_MJPEG;
    cover.mime = "image/jpeg";
    cover.width = scaled->width;
    cover.height = scaled->height;
    cover.pixel_format = AV_PIX_FMT_YUVJ420P;
    cover.bytes.assign(packet->data, packet->data + packet->size);
    return cover;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

std::optional<cover_image> prepare_cover(const cover_picture& picture)
{
    const AVCodecID codec = codec_of_picture(picture.bytes);
    if (codec == AV_CODEC_ID_NONE) {
        return std::nullopt;
    }
    // Nothing is decoded until the header shows what decoding would take.
    const std::optional<picture_header> header = read_picture_header(picture.bytes, codec);
    if (!header) {
        return std::nullopt;
    }
    const int shrink_steps = codec == AV_CODEC_ID_MJPEG ? jpeg_shrink_steps(*header) : 0;
    if (decoding_cost(*header, shrink_steps, picture.bytes.size()) > largest_cover_decoding) {
        return std::nullopt;
    }
    const frame_ptr decoded = decode_picture(picture.bytes, codec, *header, shrink_steps);
    if (!decoded) {
        return std::nullopt;
    }
    const bool kept_as_is = (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG) &&
                            picture.bytes.size() <= largest_kept_cover &&
                            std::max(header->width, header->height) <= largest_cover_side;
    if (!kept_as_is) {
        return encode_jpeg(*decoded);
    }
    cover_image cover;
    cover.codec = codec;
    cover.mime = codec == AV_CODEC_ID_PNG ? "image/png" : "image/jpeg";
    cover.width = decoded->width;
    cover.height = decoded->height;
    cover.pixel_format = static_cast<AVPixelFormat>(decoded->format);
    cover.bytes = picture.bytes;
    return cover;
}

std::vector<std::uint8_t> flac_picture_block(const cover_image& cover)
{
    constexpr std::uint32_t front_cover = 3;
    std::vector<std::uint8_t> block;
    block.reserve(cover.bytes.size() + 64);
    put_be32(block, front_cover);
    put_be32(block, static_cast<std::uint32_t>(cover.mime.size()));
    block.insert(block.end(), cover.mime.begin(), cover.mime.end());
    put_be32(block, 0);  // no description
    put_be32(block, static_cast<std::uint32_t>(cover.width));
    put_be32(block, static_cast<std::uint32_t>(cover.height));
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(cover.pixel_format);
    put_be32(block, pixels != nullptr ? static_cast<std::uint32_t>(av_get_bits_per_pixel(pixels)) : 0);
    put_be32(block, 0);  // not an indexed-colour picture
    put_be32(block, static_cast<std::uint32_t>(cover.bytes.size()));
    block.insert(block.end(), cover.bytes.begin(), cover.bytes.end());
    return block;
}

}  // namespace audio
