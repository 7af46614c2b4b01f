#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace online {

// "<what> "<path>": <reason>", with the path in UTF-8 on every platform
// (std::filesystem_error::what() is in the ANSI code page on Windows).
std::string file_error_text(const std::string& what, const std::filesystem::path& path, std::error_code error);

// Throws std::runtime_error with that text; files::disk_full when `error`
// says the disk is full.
[[noreturn]] void throw_file_error(const std::string& what, const std::filesystem::path& path,
                                   std::error_code error);

}  // namespace online
