#pragma once

#include "shell/header_fetch.hpp"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

inline constexpr auto header_text_color = "#993cda";
inline const QSize logo_size{85, 85};
inline constexpr int header_font_pixel_size = 25;
inline constexpr int header_image_text_gap = 10;

// What a logo download may cost at most. The defaults serve the program;
// tests pass shorter ones.
struct LogoLimits {
    FetchLimits fetch;
    qint64 max_pixels = 4096 * 4096;  // of the decoded image, before resizing
};

// The logo's address, fixed at build time.
QString logo_url();

// Fetches `image_url` over HTTPS and returns it resized to exactly `size`, or
// nothing (after writing the reason to standard output) on any failure.
std::optional<QImage> load_image_from_url(const QString& image_url, QSize size = logo_size);
std::optional<QImage> load_image_from_url(const QString& image_url, QSize size, const LogoLimits& limits);

// Builds the header row (logo left of `text`) as a child of `master`, or
// returns null, writing "Failed to load image." when no logo could be had.
// The caller places the row.
QWidget* create_label_with_image(QWidget* master, const QString& text, const QString& image_url,
                                 const QString& text_color = header_text_color);
QWidget* create_label_with_image(QWidget* master, const QString& text, const QString& image_url,
                                 const QString& text_color, const LogoLimits& limits);
