#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace audio {

// A file opened for reading only, without standing in the way of the program
// that writes it: that program may go on writing, rename the file (yt-dlp
// renames "name.part" to "name" when done) or delete it while it is open.
// POSIX allows all of that anyway; on Windows the file is opened with every
// sharing flag, delete included.
class shared_read_file {
public:
    shared_read_file() = default;
    ~shared_read_file();
    shared_read_file(const shared_read_file&) = delete;
    shared_read_file& operator=(const shared_read_file&) = delete;

    // False when the file cannot be opened (yet).
    bool open(const std::filesystem::path& path);
    bool is_open() const;

    // Reads up to `size` bytes at `offset`; fewer, or 0, at the file's
    // current end. -1 when the system reports an error.
    std::ptrdiff_t read_at(std::uint64_t offset, void* buffer, std::size_t size);

private:
#ifdef _WIN32
    void* handle_ = nullptr;  // a HANDLE; null when closed
#else
    std::ifstream stream_;
#endif
};

}  // namespace audio
