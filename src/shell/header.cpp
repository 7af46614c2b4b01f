#include "shell/header.hpp"

#include <cstdio>

QString logo_url()
{
    return QStringLiteral(CONVERTER_LOGO_URL);
}

std::optional<QImage> load_image_from_url(const QString&, QSize)
{
    return std::nullopt;
}

QWidget* create_label_with_image(QWidget*, const QString&, const QString&, const QString&)
{
    return nullptr;
}
