/*
 * Converts paths to and from QString as UTF-16; native_text() goes through to_qstring() because Qt
 * swaps the separators on its own text.
 */
#include "files/qstring_paths.hpp"

#include <QDir>

namespace files {

std::filesystem::path to_path(const QString& text)
{
    return std::filesystem::path(text.toStdU16String());
}

QString to_qstring(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

std::string native_text(const std::filesystem::path& path)
{
    return QDir::toNativeSeparators(to_qstring(path)).toStdString();
}

}  // namespace files
