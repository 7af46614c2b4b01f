#include "audio/growing/shared_read_file.hpp"

#ifdef _WIN32
// Keeps std::min and std::numeric_limits<>::max free of the header's macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <limits>

namespace audio {

#ifdef _WIN32

shared_read_file::~shared_read_file()
{
    if (handle_ != nullptr) {
        CloseHandle(handle_);
    }
}

bool shared_read_file::open(const std::filesystem::path& path)
{
    // FILE_SHARE_DELETE lets yt-dlp rename or remove the file while the
    // engine still reads it, as it can on every other system.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = handle;
    return true;
}

bool shared_read_file::is_open() const
{
    return handle_ != nullptr;
}

std::ptrdiff_t shared_read_file::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
    if (!ReadFile(handle_, buffer, wanted, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

#else

shared_read_file::~shared_read_file() = default;

bool shared_read_file::open(const std::filesystem::path& path)
{
    stream_.open(path, std::ios::binary);
    return stream_.is_open();
}

bool shared_read_file::is_open() const
{
    return stream_.is_open();
}

std::ptrdiff_t shared_read_file::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    // A stream that met the end once stays there until told otherwise; the
    // file may have grown since.
    stream_.clear();
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()) ||
        !stream_.seekg(static_cast<std::streamoff>(offset))) {
        return -1;
    }
    const auto wanted = static_cast<std::streamsize>(std::min<std::size_t>(size, 1u << 30));
    stream_.read(static_cast<char*>(buffer), wanted);
    if (stream_.bad()) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(stream_.gcount());
}

#endif

}  // namespace audio
