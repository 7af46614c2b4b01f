#include "updater/put_in_place.hpp"

#include <chrono>
#include <thread>

namespace updater {

namespace {

// A rename that a virus scanner or an indexer still holding the file refuses
// for a moment: tried again a few times within about a second.
void rename_patiently(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    constexpr int attempts = 5;
    for (int attempt = 1;; ++attempt) {
        std::filesystem::rename(from, to, error);
        if (!error || attempt == attempts) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace

bool put_in_place(const std::filesystem::path& file, const std::filesystem::path& destination,
                  const std::filesystem::path& working, std::string& why)
{
    std::error_code error;
#ifdef _WIN32
    const auto old = working / (L"old-" + destination.filename().wstring());
    bool moved_old = false;
    if (std::filesystem::exists(destination, error)) {
        rename_patiently(destination, old, error);
        if (error) {
            why = error.message();
            return false;
        }
        moved_old = true;
    }
#else
    (void)working;
#endif
    rename_patiently(file, destination, error);
    if (error) {
        why = error.message();
#ifdef _WIN32
        // The old copy goes back where it was: the working folder would take
        // it away with it.
        if (moved_old) {
            std::error_code ignored;
            rename_patiently(old, destination, ignored);
        }
#endif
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
                                 std::filesystem::perm_options::replace, ignored);
}

}  // namespace updater
