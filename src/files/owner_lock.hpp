#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace files {

// What one of the program's working entries is.
enum class entry_kind { folder, file };

// A job's claim on a folder or file it made for itself (a working folder, a
// file being written), held for the entry's whole life and let go by the
// system when the holder dies, however it dies. A later job can thereby tell
// what a killed copy of the program left behind from what a running copy
// still uses, with no process numbers and no ages. On Linux and macOS it is
// a flock() on the entry; on Windows an open handle with write access, which
// a cleaner's open that shares no writing cannot get past.
class owner_lock {
public:
    owner_lock() = default;
    ~owner_lock();
    owner_lock(owner_lock&& other) noexcept;
    owner_lock& operator=(owner_lock&& other) noexcept;
    owner_lock(const owner_lock&) = delete;
    owner_lock& operator=(const owner_lock&) = delete;

    // True while the claim is held.
    explicit operator bool() const;
    // Lets the claim go before the object goes.
    void release();

private:
    friend owner_lock create_owned(const std::filesystem::path& path, entry_kind kind, std::error_code& error,
                                   std::optional<std::filesystem::perms> mode);
    friend bool remove_unowned(const std::filesystem::path& path, entry_kind kind);
#ifdef _WIN32
    explicit owner_lock(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
#else
    explicit owner_lock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
#endif
};

// Makes a new, empty folder or file at `path` and claims it. The lock comes
// back empty, with no error, when something already has that name or when a
// cleaner took the new entry away before the claim held: either way the
// caller tries another name. `error` says why the entry could not be made
// (no such folder, no permission, a full disk). With `mode`, the entry is
// made with those permissions whatever the umask (where files have them);
// without, as the umask lets a new file or folder be.
owner_lock create_owned(const std::filesystem::path& path, entry_kind kind, std::error_code& error,
                        std::optional<std::filesystem::perms> mode = std::nullopt);

// Removes the folder at `path` with everything in it, or the file, when it
// is of `kind` and nobody holds its claim; returns whether it did. Holds the
// entry while removing it, so that no owner can take it meanwhile. A
// symbolic link is neither followed nor removed; any error leaves the rest.
bool remove_unowned(const std::filesystem::path& path, entry_kind kind);

}  // namespace files
