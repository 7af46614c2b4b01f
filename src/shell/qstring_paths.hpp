#pragma once

#include <QString>

#include <filesystem>

// Paths between Qt's text and std::filesystem, through UTF-16 on every
// platform, so that no file name passes through a local code page.

std::filesystem::path to_path(const QString& text);

QString to_qstring(const std::filesystem::path& path);
