#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace files {

// Paths between Qt's text and std::filesystem, through UTF-16 on every
// platform, so that no file name passes through a local code page.

std::filesystem::path to_path(const QString& text);

QString to_qstring(const std::filesystem::path& path);

// The path as a message shows it: the platform's separators, in UTF-8.
std::string native_text(const std::filesystem::path& path);

}  // namespace files
