#include "audio/trailing_data.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace audio {

namespace {

// The part of the file not yet accounted for, read from its end backwards.
class file_tail {
public:
    file_tail(const std::filesystem::path& path, std::int64_t begin) : file_(path, std::ios::binary), begin_(begin)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        end_ = error ? -1 : static_cast<std::int64_t>(size);
    }

    bool readable() const { return file_.is_open() && end_ >= 0 && begin_ >= 0; }
    std::int64_t left() const { return end_ - begin_; }
    std::int64_t end() const { return end_; }
    void drop_last(std::int64_t count) { end_ -= count; }

    // The `count` bytes that end `back` bytes before the end of what is left.
    std::optional<std::vector<char>> last_bytes(std::int64_t count, std::int64_t back = 0)
    {
        if (count < 0 || back < 0 || count + back > left()) {
            return std::nullopt;
        }
        std::vector<char> bytes(static_cast<std::size_t>(count));
        file_.clear();
        file_.seekg(end_ - back - count);
        if (!file_.read(bytes.data(), count)) {
            return std::nullopt;
        }
        return bytes;
    }

private:
    std::ifstream file_;
    std::int64_t begin_;
    std::int64_t end_ = -1;
};

bool starts_with(const std::vector<char>& bytes, std::string_view text, std::size_t at = 0)
{
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

std::uint32_t little_endian_32(const std::vector<char>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

constexpr std::int64_t id3v1_size = 128;
constexpr std::int64_t id3v1_extended_size = 227;

// ID3v1, and the extended block ("TAG+") that some taggers put before it.
std::int64_t id3v1_at_end(file_tail& tail)
{
    const auto tag = tail.last_bytes(3, id3v1_size - 3);
    if (!tag || !starts_with(*tag, "TAG")) {
        return 0;
    }
    const auto extended = tail.last_bytes(4, id3v1_size + id3v1_extended_size - 4);
    return extended && starts_with(*extended, "TAG+") ? id3v1_size + id3v1_extended_size : id3v1_size;
}

// APEv2 (and APEv1) ends in a 32-byte footer that gives the size of its items
// and footer, and says whether a 32-byte header comes first.
std::int64_t ape_tag_at_end(file_tail& tail)
{
    constexpr std::int64_t footer_size = 32;
    const auto footer = tail.last_bytes(footer_size);
    if (!footer || !starts_with(*footer, "APETAGEX")) {
        return 0;
    }
    const std::int64_t size = little_endian_32(*footer, 12);
    const bool has_header = (little_endian_32(*footer, 20) & 0x80000000U) != 0;
    const std::int64_t whole = size + (has_header ? footer_size : 0);
    return size >= footer_size && whole <= tail.left() ? whole : 0;
}

// Lyrics3 v2 ends in six digits giving its size and "LYRICS200"; v1 runs from
// "LYRICSBEGIN" to "LYRICSEND", at most 5100 bytes of lyrics between.
std::int64_t lyrics3_at_end(file_tail& tail)
{
    const auto end = tail.last_bytes(15);
    if (!end) {
        return 0;
    }
    const std::string_view text(end->data(), end->size());
    if (text.substr(6) == "LYRICS200") {
        std::int64_t size = 0;
        for (const char digit : text.substr(0, 6)) {
            if (digit < '0' || digit > '9') {
                return 0;
            }
            size = size * 10 + (digit - '0');
        }
        const auto begin = tail.last_bytes(11, size + 4);
        return begin && starts_with(*begin, "LYRICSBEGIN") ? size + 15 : 0;
    }
    if (text.substr(6) == "LYRICSEND") {
        constexpr std::int64_t longest = 11 + 5100 + 9;
        const auto whole = tail.last_bytes(std::min(longest, tail.left()));
        if (!whole) {
            return 0;
        }
        const std::string_view all(whole->data(), whole->size());
        const auto begin = all.rfind("LYRICSBEGIN");
        return begin == std::string_view::npos ? 0 : static_cast<std::int64_t>(all.size() - begin);
    }
    return 0;
}

// An ID3v2.4 tag appended at the end carries a footer, "3DI", that gives its
// size (seven bits a byte) without its header and footer.
std::int64_t id3v2_with_footer_at_end(file_tail& tail)
{
    constexpr std::int64_t footer_size = 10;
    const auto footer = tail.last_bytes(footer_size);
    if (!footer || !starts_with(*footer, "3DI")) {
        return 0;
    }
    std::int64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        const auto byte = static_cast<unsigned char>((*footer)[i]);
        if (byte >= 0x80) {
            return 0;
        }
        size = (size << 7) | byte;
    }
    const std::int64_t whole = size + 2 * footer_size;
    const auto header = tail.last_bytes(3, whole - 3);
    return header && starts_with(*header, "ID3") ? whole : 0;
}

std::int64_t zeros_at_end(file_tail& tail)
{
    constexpr std::int64_t block = 1 << 16;
    std::int64_t zeros = 0;
    while (zeros < tail.left()) {
        const std::int64_t count = std::min(block, tail.left() - zeros);
        const auto bytes = tail.last_bytes(count, zeros);
        if (!bytes) {
            return zeros;
        }
        const auto last_other = std::find_if(bytes->rbegin(), bytes->rend(), [](char byte) { return byte != 0; });
        zeros += last_other - bytes->rbegin();
        if (last_other != bytes->rend()) {
            return zeros;
        }
    }
    return zeros;
}

// True when the bytes left can be taken apart from their end into tags and
// zero runs. A tag may end in zero bytes itself (an APE footer's reserved
// bytes, an ID3v1 tag's empty fields), so a run of zeros is also tried as
// ending in each tag that fits within it.
// `dead_ends` holds the ends already found not to work, so that a file made
// of many overlapping tags costs no more than one look at each end.
bool only_tags_and_zeros(file_tail& tail, int depth, std::set<std::int64_t>& dead_ends)
{
    constexpr int deepest = 16;
    if (tail.left() == 0) {
        return true;
    }
    if (depth > deepest || dead_ends.count(tail.end()) > 0) {
        return false;
    }
    constexpr std::array tags{id3v1_at_end, ape_tag_at_end, lyrics3_at_end, id3v2_with_footer_at_end};
    const auto stripped = [&](std::int64_t count) {
        tail.drop_last(count);
        const bool all = only_tags_and_zeros(tail, depth + 1, dead_ends);
        tail.drop_last(-count);
        return all;
    };
    for (const auto tag : tags) {
        const std::int64_t size = tag(tail);
        if (size > 0 && stripped(size)) {
            return true;
        }
    }
    const std::int64_t zeros = zeros_at_end(tail);
    if (zeros == 0) {
        dead_ends.insert(tail.end());
        return false;
    }
    // The last zeros of the run may be a tag's own; an ID3v1 tag's are the
    // most a tag can end in.
    for (std::int64_t tag_zeros = 1; tag_zeros <= std::min(zeros, id3v1_size); ++tag_zeros) {
        const std::int64_t padding = zeros - tag_zeros;
        tail.drop_last(padding);
        bool tag_ends_here = false;
        for (const auto tag : tags) {
            tag_ends_here = tag_ends_here || tag(tail) > 0;
        }
        tail.drop_last(-padding);
        if (padding > 0 && tag_ends_here && stripped(padding)) {
            return true;
        }
    }
    if (stripped(zeros)) {
        return true;
    }
    dead_ends.insert(tail.end());
    return false;
}

}  // namespace

bool only_trailing_data_from(const std::filesystem::path& path, std::int64_t offset)
{
    file_tail tail(path, offset);
    std::set<std::int64_t> dead_ends;
    return tail.readable() && tail.left() >= 0 && only_tags_and_zeros(tail, 0, dead_ends);
}

}  // namespace audio
