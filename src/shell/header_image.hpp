#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Decodes `bytes` as an image whose format is recognised from the content
// alone. Refuses, before decoding where the format announces its size, an
// image of more than `max_pixels` pixels. Throws std::runtime_error with the
// reason when the bytes are no image or too large.
QImage decode_image(const QByteArray& bytes, qint64 max_pixels);

// Resamples `image` to exactly `size` (aspect ratio not kept) with a Lanczos
// filter. Returns a premultiplied ARGB image ready for display; throws
// std::runtime_error when the resampler cannot be set up.
QImage resize_lanczos(const QImage& image, QSize size);
