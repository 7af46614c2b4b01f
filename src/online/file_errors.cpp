/*
 * Turns a failed file operation's error code into an exception: both throws carry the same text,
 * and a full disk is tested first so that it keeps its own type.
 */
#include "online/file_errors.hpp"

#include "files/disk_full.hpp"
#include "files/path_text.hpp"

#include <stdexcept>

namespace online {

std::string file_error_text(const std::string& what, const std::filesystem::path& path, std::error_code error)
{
    return what + " \"" + files::utf8_text(path) + "\": " + error.message();
}

void throw_file_error(const std::string& what, const std::filesystem::path& path, std::error_code error)
{
    if (files::is_disk_full(error)) {
        throw files::disk_full(file_error_text(what, path, error));
    }
    throw std::runtime_error(file_error_text(what, path, error));
}

}  // namespace online
