/*
 * Turns downloaded bytes into a picture of an exact size. decode_image reads them under a pixel
 * limit, and resize_lanczos resamples the result with libswscale and returns it with premultiplied
 * alpha. Both throw std::runtime_error on failure instead of returning a null image, so the two
 * calls can be chained without a check between them.
 */
#include "shell/header_image.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QString>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& reason)
{
    throw std::runtime_error(reason.toStdString());
}

struct SwsContextDeleter {
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

constexpr int bytes_per_decoded_pixel = 8;  // the widest format a decoder may produce (RGBA, 16 bits)

bool exceeds(QSize size, qint64 max_pixels)
{
    // Widened before multiplying, because 65536 x 65536 would already overflow an int.
    return static_cast<qint64>(size.width()) * size.height() > max_pixels;
}

QString too_large_text(QSize size, qint64 max_pixels)
{
    return QStringLiteral("the image is %1 x %2 pixels, more than the %3 pixels allowed")
        .arg(size.width())
        .arg(size.height())
        .arg(max_pixels);
}

// Lanczos can overshoot: keep every colour within its alpha so the result is
// valid premultiplied data.
void clamp_to_alpha(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        uchar* pixel = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, pixel += 4) {
            // The RGBA8888 format fixes the byte order as R, G, B, A, so alpha is the fourth byte
            // on any platform. A pixel of 210, 90, 30 with alpha 200 becomes 200, 90, 30.
            const uchar alpha = pixel[3];
            pixel[0] = std::min(pixel[0], alpha);
            pixel[1] = std::min(pixel[1], alpha);
            pixel[2] = std::min(pixel[2], alpha);
        }
    }
}

}  // namespace

QImage decode_image(const QByteArray& bytes, qint64 max_pixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);

    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // 4096 x 4096 pixels at 8 bytes are 128 MiB, so the limit becomes 129. The extra one rounds up
    // and keeps a small max_pixels from giving 0, which Qt takes as no limit.
    const qint64 allocation_mib = max_pixels * bytes_per_decoded_pixel / (1024 * 1024) + 1;
    reader.setAllocationLimit(static_cast<int>(std::min<qint64>(allocation_mib, 1024)));
    if (!reader.canRead()) {
        fail(QStringLiteral("the answer is no image of a known format"));
    }
    // Read from the image's header where the format allows it, so an oversized picture is refused
    // before its pixels are decoded.
    const QSize announced = reader.size();
    if (announced.isValid() && exceeds(announced, max_pixels)) {
        fail(too_large_text(announced, max_pixels));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        fail(QStringLiteral("the image could not be decoded: %1").arg(reader.errorString()));
    }
    // Checked again on the real result, since the reader may have announced no size.
    if (exceeds(image.size(), max_pixels)) {
        fail(too_large_text(image.size(), max_pixels));
    }
    return image;
}

// Width and height scale independently: a 170 x 85 image asked for as 85 x 85 is squeezed to half
// its width.
QImage resize_lanczos(const QImage& image, QSize size)
{
    if (image.isNull() || size.isEmpty()) {
        fail(QStringLiteral("nothing to resize to %1 x %2").arg(size.width()).arg(size.height()));
    }
    // Premultiplied, so that transparent pixels lend no colour to their neighbours.
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage result(size, QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull() || result.isNull()) {
        fail(QStringLiteral("out of memory while resizing the image"));
    }

    const SwsContextPtr context(sws_getContext(source.width(), source.height(), AV_PIX_FMT_RGBA,
                                               size.width(), size.height(), AV_PIX_FMT_RGBA,
                                               SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                                                   | SWS_FULL_CHR_H_INP,
                                               nullptr, nullptr, nullptr));
    if (!context) {
        fail(QStringLiteral("the Lanczos resampler could not be set up"));
    }
    // Packed RGBA lies in the first plane alone; the other pointers and strides stay empty.
    const std::uint8_t* const source_planes[4] = {source.constBits(), nullptr, nullptr, nullptr};
    const int source_strides[4] = {static_cast<int>(source.bytesPerLine()), 0, 0, 0};
    std::uint8_t* const result_planes[4] = {result.bits(), nullptr, nullptr, nullptr};
    const int result_strides[4] = {static_cast<int>(result.bytesPerLine()), 0, 0, 0};
    // The whole image goes in as one slice from row 0, so the returned number of output rows must
    // equal the full height.
    const int rows = sws_scale(context.get(), source_planes, source_strides, 0, source.height(),
                               result_planes, result_strides);
    if (rows != size.height()) {
        fail(QStringLiteral("the Lanczos resampler failed"));
    }
    // Clamped before the conversion, because clamp_to_alpha relies on the RGBA byte order.
    clamp_to_alpha(result);
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
