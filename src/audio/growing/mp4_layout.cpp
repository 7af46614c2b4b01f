#include "audio/growing/mp4_layout.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace audio {

namespace {

// Reads exactly `size` bytes; false when the file ends first.
bool read_exactly(growing_file_reader& reader, std::uint8_t* buffer, std::size_t size)
{
    while (size > 0) {
        const auto got = reader.read(buffer, size);
        if (got == 0) {
            return false;
        }
        buffer += got;
        size -= got;
    }
    return true;
}

bool skip(growing_file_reader& reader, std::uint64_t size)
{
    std::vector<std::uint8_t> buffer(1 << 16);
    while (size > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (!read_exactly(reader, buffer.data(), step)) {
            return false;
        }
        size -= step;
    }
    return true;
}

std::uint64_t big_endian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

}  // namespace

bool readable_while_growing(growing_file_reader& reader)
{
    bool first = true;
    for (;;) {
        std::array<std::uint8_t, 16> header{};
        if (!read_exactly(reader, header.data(), 8)) {
            return true;  // too short to be anything the check is about
        }
        const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (first && type != "ftyp") {
            return true;  // not an ISO base media file
        }
        first = false;
        if (type == "moov") {
            return true;
        }
        if (type == "mdat") {
            return false;
        }
        std::uint64_t size = big_endian(header.data(), 4);
        std::uint64_t header_size = 8;
        if (size == 1) {  // a 64-bit size follows the type
            if (!read_exactly(reader, header.data() + 8, 8)) {
                return true;
            }
            size = big_endian(header.data() + 8, 8);
            header_size = 16;
        }
        if (size < header_size) {
            return false;  // a box "to the end of the file", or a broken one, before any index
        }
        if (!skip(reader, size - header_size)) {
            return true;
        }
    }
}

}  // namespace audio
