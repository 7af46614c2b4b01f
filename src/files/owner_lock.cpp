#include "files/owner_lock.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <utility>

namespace files {

namespace {

bool removed(const std::filesystem::path& path, entry_kind kind)
{
    std::error_code error;
    if (kind == entry_kind::folder) {
        std::filesystem::remove_all(path, error);
        return !error;
    }
    return std::filesystem::remove(path, error) && !error;
}

}  // namespace

owner_lock::owner_lock(owner_lock&& other) noexcept
{
    *this = std::move(other);
}

owner_lock& owner_lock::operator=(owner_lock&& other) noexcept
{
    if (this != &other) {
        release();
#ifdef _WIN32
        handle_ = std::exchange(other.handle_, nullptr);
#else
        descriptor_ = std::exchange(other.descriptor_, -1);
#endif
    }
    return *this;
}

owner_lock::~owner_lock()
{
    release();
}

#ifdef _WIN32

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code error_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    default:
        return {static_cast<int>(code), std::system_category()};
    }
}

}  // namespace

owner_lock::operator bool() const
{
    return handle_ != nullptr;
}

void owner_lock::release()
{
    if (handle_ != nullptr) {
        CloseHandle(std::exchange(handle_, nullptr));
    }
}

owner_lock create_owned(const std::filesystem::path& path, entry_kind kind, std::error_code& error,
                        std::optional<std::filesystem::perms>)
{
    error.clear();
    // Every other program may read, write, rename and remove the entry
    // (yt-dlp, FFmpeg, the final rename); the handle's write access is the
    // claim, which a cleaner's open cannot share.
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (kind == entry_kind::folder) {
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (code != ERROR_ALREADY_EXISTS) {
                error = error_of(code);
            }
            return {};
        }
        // Fails when a cleaner holds the new folder: it is removing it.
        handle = CreateFileW(path.c_str(), FILE_ADD_FILE, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    } else {
        // Made and held in one step: no cleaner can come in between.
        handle = CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                error = error_of(code);
            }
        }
    }
    return handle == INVALID_HANDLE_VALUE ? owner_lock() : owner_lock(handle);
}

bool remove_unowned(const std::filesystem::path& path, entry_kind kind)
{
    // Reads, and shares reading and removing but not writing: fails while an
    // owner has the entry open, and keeps any owner from opening it until it
    // is gone, while the folder can still be listed and emptied.
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const owner_lock held(handle);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != (kind == entry_kind::folder)) {
        return false;
    }
    // Removal by name opens the entry sharing everything, which this handle
    // allows; the entry goes when the handle is closed.
    return removed(path, kind);
}

#else

namespace {

int open_entry(const std::filesystem::path& path, entry_kind kind)
{
    // O_NONBLOCK: a FIFO under such a name must not keep the open waiting.
    return ::open(path.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (kind == entry_kind::folder ? O_DIRECTORY : 0));
}

// True when `path` still names the entry that `descriptor` has open.
bool still_named(int descriptor, const std::filesystem::path& path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(descriptor, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool is_kind(const struct stat& status, entry_kind kind)
{
    return kind == entry_kind::folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

}  // namespace

owner_lock::operator bool() const
{
    return descriptor_ >= 0;
}

void owner_lock::release()
{
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
}

owner_lock create_owned(const std::filesystem::path& path, entry_kind kind, std::error_code& error,
                        std::optional<std::filesystem::perms> mode)
{
    error.clear();
    // Made with no more than `mode` allows, then given exactly that.
    const auto made_mode = mode ? static_cast<mode_t>(*mode) : (kind == entry_kind::folder ? 0777 : 0666);
    int descriptor = -1;
    if (kind == entry_kind::folder) {
        if (::mkdir(path.c_str(), made_mode) != 0) {
            if (errno != EEXIST) {
                error.assign(errno, std::generic_category());
            }
            return {};
        }
        descriptor = open_entry(path, kind);
    } else {
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, made_mode);
        if (descriptor < 0) {
            if (errno != EEXIST) {
                error.assign(errno, std::generic_category());
            }
            return {};
        }
    }
    if (descriptor < 0) {
        return {};  // a cleaner removed the new folder already
    }
    owner_lock lock(descriptor);
    if (mode && ::fchmod(descriptor, made_mode) != 0) {
        error.assign(errno, std::generic_category());
        return {};
    }
    // A cleaner holding the lock is removing the entry. On a file system
    // without locks no cleaner can lock it either, so the open entry alone
    // serves.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return {};
    }
    // A cleaner may have removed the entry between its making and the lock.
    if (!still_named(descriptor, path)) {
        return {};
    }
    return lock;
}

bool remove_unowned(const std::filesystem::path& path, entry_kind kind)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !is_kind(status, kind)) {
        return false;
    }
    const int descriptor = open_entry(path, kind);
    if (descriptor < 0) {
        return false;
    }
    const owner_lock held(descriptor);
    if (::fstat(descriptor, &status) != 0 || !is_kind(status, kind) ||
        ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || !still_named(descriptor, path)) {
        return false;
    }
    return removed(path, kind);
}

#endif

}  // namespace files
