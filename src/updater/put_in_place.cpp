#include "updater/put_in_place.hpp"

namespace updater {

bool put_in_place(const std::filesystem::path& file, const std::filesystem::path& destination,
                  const std::filesystem::path& working, std::string& why)
{
    std::error_code error;
#ifdef _WIN32
    if (std::filesystem::exists(destination, error)) {
        std::filesystem::rename(destination, working / (L"old-" + destination.filename().wstring()), error);
        if (error) {
            why = error.message();
            return false;
        }
    }
#else
    (void)working;
#endif
    std::filesystem::rename(file, destination, error);
    if (error) {
        why = error.message();
        return false;
    }
    return true;
}

void make_executable(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ignored);
}

}  // namespace updater
