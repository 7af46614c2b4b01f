/*
 * Turns paths and exceptions into UTF-8 text for messages and "file:" URLs.
 */
#include "audio/path_text.hpp"

namespace audio {

std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string file_url(const std::filesystem::path& path)
{
    // The error_code overload reports failure without throwing, and the path then goes in as
    // given.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return "file:" + utf8_text(error ? path : absolute);
}

std::string error_text(const std::exception& error)
{
    // Only a filesystem_error carries paths; its message is rebuilt from them so that they appear
    // as UTF-8.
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

}  // namespace audio
