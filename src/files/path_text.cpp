/*
 * Turns paths and file failures into UTF-8 std::string and text back into paths; file_url() and
 * error_text() build on utf8_text(), while cut_utf8() works on bytes alone.
 */
#include "files/path_text.hpp"

namespace files {

std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string file_url(const std::filesystem::path& path)
{
    // With an error_code, absolute() reports a failure instead of throwing, and the path is then
    // used as given.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return "file:" + utf8_text(error ? path : absolute);
}

std::string error_text(const std::exception& error)
{
    const auto* file_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    if (file_error == nullptr) {
        return error.what();
    }
    std::string text = "cannot use \"" + utf8_text(file_error->path1()) + "\"";
    if (!file_error->path2().empty()) {
        text += " with \"" + utf8_text(file_error->path2()) + "\"";
    }
    return text + ": " + file_error->code().message();
}

std::string cut_utf8(std::string text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes) {
        return text;
    }
    // text[end] is the first byte to be dropped, and it exists because the size exceeds max_bytes.
    // Cutting "aé" (61 C3 A9) to 2 bytes finds A9, steps back to C3 and keeps "a".
    std::size_t end = max_bytes;
    // Back off continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

}  // namespace files
