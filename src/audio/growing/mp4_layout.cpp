#include "audio/growing/mp4_layout.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace audio {

namespace {

// An index larger than this is not looked into (what it holds is then
// checked once the file is complete, as for any other file).
constexpr std::uint64_t largest_index_looked_into = 64 << 20;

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

// One box's header as read from the file.
struct box_header {
    std::string_view type;
    std::uint64_t body_size = 0;
    bool to_the_end = false;  // size 0 or broken: the box runs to the end of the file
};

// Reads the next top-level box's header into `bytes`; false at the end of
// the file.
bool read_box_header(growing_file_reader& reader, std::array<std::uint8_t, 16>& bytes, box_header& header)
{
    if (!read_exactly(reader, bytes.data(), 8)) {
        return false;
    }
    header.type = std::string_view(reinterpret_cast<const char*>(bytes.data() + 4), 4);
    std::uint64_t size = big_endian(bytes.data(), 4);
    std::uint64_t header_size = 8;
    if (size == 1) {  // a 64-bit size follows the type
        if (!read_exactly(reader, bytes.data() + 8, 8)) {
            return false;
        }
        size = big_endian(bytes.data() + 8, 8);
        header_size = 16;
    }
    header.to_the_end = size < header_size;
    header.body_size = header.to_the_end ? 0 : size - header_size;
    return true;
}

// The boxes directly inside `body`, each as its type and body, in order.
template <typename Visit>
void for_each_box(std::string_view body, Visit visit)
{
    while (body.size() >= 8) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
        std::uint64_t size = big_endian(bytes, 4);
        std::size_t header_size = 8;
        if (size == 1 && body.size() >= 16) {
            size = big_endian(bytes + 8, 8);
            header_size = 16;
        } else if (size == 0) {
            size = body.size();
        }
        if (size < header_size || size > body.size()) {
            return;
        }
        visit(body.substr(4, 4), body.substr(header_size, static_cast<std::size_t>(size) - header_size));
        body.remove_prefix(static_cast<std::size_t>(size));
    }
}

// What the index says: whether a track refers to a chapter track, whether it
// holds a Nero chapter list, whether the file is fragmented.
struct index_contents {
    bool chapter_track = false;
    bool chapter_list = false;
    bool fragmented = false;
};

index_contents look_into_index(std::string_view moov)
{
    index_contents found;
    for_each_box(moov, [&found](std::string_view type, std::string_view body) {
        if (type == "trak") {
            for_each_box(body, [&found](std::string_view in_track, std::string_view track_body) {
                if (in_track == "tref") {
                    for_each_box(track_body, [&found](std::string_view reference, std::string_view) {
                        found.chapter_track = found.chapter_track || reference == "chap";
                    });
                }
            });
        } else if (type == "udta") {
            for_each_box(body, [&found](std::string_view in_user_data, std::string_view) {
                found.chapter_list = found.chapter_list || in_user_data == "chpl";
            });
        } else if (type == "mvex") {
            found.fragmented = true;
        }
    });
    return found;
}

// True for a segment index ("sidx") that refers to more than one fragment:
// an index of the whole file, from which FFmpeg learns its length.
bool indexes_fragments(std::string_view sidx)
{
    if (sidx.empty()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sidx.data());
    // Version and flags, reference id, time scale, then the earliest time
    // and first offset (32 bits each in version 0, 64 in version 1), 16
    // reserved bits and the count of references.
    const std::size_t count_at = bytes[0] == 0 ? 4 + 4 + 4 + 8 + 2 : 4 + 4 + 4 + 16 + 2;
    return sidx.size() >= count_at + 2 && big_endian(bytes + count_at, 2) > 1;
}

// After a fragmented file's index: whether an index of all its fragments
// comes before the first of them.
bool fragments_indexed_ahead(growing_file_reader& reader)
{
    for (;;) {
        std::array<std::uint8_t, 16> bytes{};
        box_header header;
        if (!read_box_header(reader, bytes, header) || header.to_the_end || header.type == "moof" ||
            header.type == "mdat") {
            return false;
        }
        if (header.type == "sidx" && header.body_size <= largest_index_looked_into) {
            std::vector<std::uint8_t> body(static_cast<std::size_t>(header.body_size));
            if (!read_exactly(reader, body.data(), body.size())) {
                return false;
            }
            if (indexes_fragments(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))) {
                return true;
            }
        } else if (!skip(reader, header.body_size)) {
            return false;
        }
    }
}

}  // namespace

mp4_layout read_mp4_layout(growing_file_reader& reader)
{
    mp4_layout layout;
    bool first = true;
    for (;;) {
        std::array<std::uint8_t, 16> bytes{};
        box_header header;
        if (!read_box_header(reader, bytes, header)) {
            return layout;  // too short to be anything the check is about
        }
        if (first && header.type != "ftyp") {
            return layout;  // not an ISO base media file
        }
        first = false;
        if (header.type == "mdat" || header.to_the_end) {
            // Media data, a box "to the end of the file" or a broken one
            // before any index.
            layout.index_after_media = true;
            return layout;
        }
        if (header.type == "moov") {
            if (header.body_size > largest_index_looked_into) {
                return layout;
            }
            std::vector<std::uint8_t> moov(static_cast<std::size_t>(header.body_size));
            if (!read_exactly(reader, moov.data(), moov.size())) {
                return layout;
            }
            const auto index = look_into_index(std::string_view(reinterpret_cast<const char*>(moov.data()), moov.size()));
            layout.chapters_only_in_a_track = index.chapter_track && !index.chapter_list;
            layout.length_known_only_at_end = index.fragmented && !fragments_indexed_ahead(reader);
            return layout;
        }
        if (!skip(reader, header.body_size)) {
            return layout;
        }
    }
}

}  // namespace audio
