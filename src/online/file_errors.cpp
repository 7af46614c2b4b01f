#include "online/file_errors.hpp"

#include "audio/disk_full.hpp"
#include "audio/path_text.hpp"

#include <stdexcept>

namespace online {

std::string file_error_text(const std::string& what, const std::filesystem::path& path, std::error_code error)
{
    return what + " \"" + audio::utf8_text(path) + "\": " + error.message();
}

void throw_file_error(const std::string& what, const std::filesystem::path& path, std::error_code error)
{
    if (audio::is_disk_full(error)) {
        throw audio::disk_full(file_error_text(what, path, error));
    }
    throw std::runtime_error(file_error_text(what, path, error));
}

}  // namespace online
