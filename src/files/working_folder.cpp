#include "files/working_folder.hpp"

#include "files/leftovers.hpp"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace files {

namespace {

void hide([[maybe_unused]] const std::filesystem::path& folder)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(folder.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    }
#endif
}

}  // namespace

working_folder::working_folder(const std::filesystem::path& parent, std::error_code& error)
{
    error.clear();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = parent / new_working_folder_name();
        // The owner's alone (0700), whatever the umask.
        claim_ = create_owned(candidate, entry_kind::folder, error, std::filesystem::perms::owner_all);
        if (claim_) {
            path_ = std::move(candidate);
            hide(path_);
            return;
        }
        if (error) {
            return;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
}

working_folder::~working_folder()
{
    if (!claim_) {
        return;
    }
    // Removed while still claimed, so that no cleaner can take it meanwhile;
    // the claim goes with the object. On Windows a file that a child process
    // had open may stay locked for a moment after the process has ended (a
    // running program, such as an old yt-dlp.exe, stays until a later job).
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (!error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace files
