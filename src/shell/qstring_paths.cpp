/*
 * Both directions hand over UTF-16 and leave the native encoding to std::filesystem.
 */
#include "shell/qstring_paths.hpp"

std::filesystem::path to_path(const QString& text)
{
    return std::filesystem::path(text.toStdU16String());
}

QString to_qstring(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}
