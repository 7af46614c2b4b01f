/*
 * GoogleTest finds these overloads through argument-dependent lookup, as Qt's types are in the
 * global namespace, and a QSize then prints as 640x480.
 */
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

// Readable values in test failure messages.
inline void PrintTo(const QColor& colour, std::ostream* out)
{
    *out << colour.name().toStdString();
}
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << 'x' << size.height();
}
