#pragma once

#include <exception>
#include <filesystem>
#include <cstddef>
#include <string>

namespace files {

// Paths and failures as UTF-8 text, the encoding FFmpeg, tags and the
// program's messages use on every platform.

// The path as UTF-8 text, the encoding FFmpeg expects on every platform.
std::string utf8_text(const std::filesystem::path& path);

// The path that UTF-8 `text` names.
std::filesystem::path path_from_utf8(const std::string& text);

// The address under which FFmpeg opens `path` as a plain local file: an
// absolute path behind "file:", so that no part of a file name is ever taken
// for another protocol ("http:", "concat:", ...).
std::string file_url(const std::filesystem::path& path);

// The user-readable text of a failure. A file system error is told from its
// path in UTF-8 and its reason, as its what() is in the ANSI code page on
// Windows.
std::string error_text(const std::exception& error);

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string cut_utf8(std::string text, std::size_t max_bytes);

}  // namespace files
