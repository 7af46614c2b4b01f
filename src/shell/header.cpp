/*
 * Builds the header row from a downloaded logo and a caption. The image is fetched, decoded and
 * resized first, and the widgets are made only once that has succeeded. Failures thrown by those
 * steps stop in load_image_from_url, which turns them into a line on standard output and an empty
 * optional. The work runs on the calling thread, so create_label_with_image returns only when the
 * download has finished or failed.
 */
#include "shell/header.hpp"

#include "shell/header_image.hpp"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace {

// A diagnostic line on standard output, visible at once.
void write_line(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QFont header_font()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(header_font_pixel_size);
    font.setBold(true);
    return font;
}

// The logo left of the text, side by side in one row widget.
QWidget* make_header(QWidget* master, const QString& text, const QImage& image, const QString& text_color)
{
    auto* header = new QWidget(master);
    header->setObjectName(QStringLiteral("header"));
    header->setAccessibleName(text);  // a screen reader names the row as a reader sees it
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(header_image_text_gap);

    auto* logo = new QLabel(header);  // keeps its own copy of the image
    logo->setObjectName(QStringLiteral("header_logo"));
    logo->setAccessibleName(QStringLiteral("%1 logo").arg(text));
    logo->setPixmap(QPixmap::fromImage(image));
    logo->setFixedSize(image.size());
    row->addWidget(logo);

    auto* caption = new QLabel(text, header);
    caption->setObjectName(QStringLiteral("header_text"));
    caption->setFont(header_font());
    // QColor normalises the text before it enters the style sheet: "red" becomes "#ff0000", and a
    // text it cannot read becomes "#000000".
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(text_color).name()));
    row->addWidget(caption);
    return header;
}

}  // namespace

QString logo_url()
{
    return QStringLiteral(CONVERTER_LOGO_URL);
}

std::optional<QImage> load_image_from_url(const QString& image_url, QSize size)
{
    return load_image_from_url(image_url, size, LogoLimits{});
}

std::optional<QImage> load_image_from_url(const QString& image_url, QSize size, const LogoLimits& limits)
{
    try {
        const QByteArray body = fetch_url(image_url, limits.fetch);
        return resize_lanczos(decode_image(body, limits.max_pixels), size);
    } catch (const std::exception& error) {
        // Both values go into one arg call, which replaces the markers in a single pass; chained
        // calls would take the "%2" in an escaped URL's "%2F" for the second marker.
        write_line(QStringLiteral("Error loading image from URL %1: %2").arg(image_url, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

QWidget* create_label_with_image(QWidget* master, const QString& text, const QString& image_url,
                                 const QString& text_color)
{
    return create_label_with_image(master, text, image_url, text_color, LogoLimits{});
}

QWidget* create_label_with_image(QWidget* master, const QString& text, const QString& image_url,
                                 const QString& text_color, const LogoLimits& limits)
{
    const std::optional<QImage> image = load_image_from_url(image_url, logo_size, limits);
    if (!image) {
        // The reason is already on standard output by now, so a failed logo leaves two lines there
        // and no new child in `master`.
        write_line(QStringLiteral("Failed to load image."));
        return nullptr;
    }
    return make_header(master, text, *image, text_color);
}
