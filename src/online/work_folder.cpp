#include "online/work_folder.hpp"

#include "files/leftovers.hpp"
#include "online/file_errors.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace online {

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

work_folder::work_folder(const std::filesystem::path& parent)
{
    for (int attempt = 0;; ++attempt) {
        auto candidate = parent / files::new_working_folder_name();
        std::error_code error;
        claim = files::create_owned(candidate, files::entry_kind::folder, error);
        if (claim) {
            path = std::move(candidate);
            hide(path);
            return;
        }
        if (error || attempt == 100) {
            throw_file_error("cannot create a working folder in", parent,
                             error ? error : std::make_error_code(std::errc::file_exists));
        }
    }
}

work_folder::~work_folder()
{
    // Removed while still claimed, so that no cleaner can take it meanwhile;
    // the claim goes with the object.
    // On Windows a file that a child process had open may stay locked for a
    // moment after the process has ended.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace online
