// The version a Windows program gives in its version resource, read from the
// file's bytes: PE headers, the resource tree down to RT_VERSION, then the
// VS_VERSIONINFO blocks to the FileVersion or ProductVersion string. Every
// offset is checked against the bytes it points into.

#include "release_checks/release_check.hpp"

#include <QFile>

#include <span>
#include <vector>

namespace release_checks {

namespace {

using byte_span = std::span<const std::uint8_t>;

std::optional<std::uint32_t> u16_at(byte_span bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::optional<std::uint32_t> u32_at(byte_span bytes, std::size_t offset)
{
    const auto low = u16_at(bytes, offset);
    const auto high = u16_at(bytes, offset + 2);
    if (!low || !high || offset + 2 < offset) {
        return std::nullopt;
    }
    return *low | *high << 16;
}

struct section {
    std::uint32_t address = 0;  // relative to the image
    std::uint32_t size = 0;     // of its bytes in the file
    std::uint32_t offset = 0;   // of those bytes in the file
};

struct image {
    byte_span bytes;
    std::vector<section> sections;
    std::uint32_t resources = 0;  // address of the resource directory
    std::uint32_t resources_size = 0;
};

constexpr std::uint16_t max_sections = 96;
constexpr std::uint32_t resource_directory = 2;
constexpr std::uint32_t rt_version = 16;

std::optional<image> read_headers(byte_span bytes)
{
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') {
        return std::nullopt;
    }
    const auto pe = u32_at(bytes, 0x3C);
    const auto signature = pe ? u32_at(bytes, *pe) : std::nullopt;
    if (!signature || *signature != 0x00004550) {  // "PE\0\0"
        return std::nullopt;
    }
    const std::size_t coff = std::size_t{*pe} + 4;
    const auto section_count = u16_at(bytes, coff + 2);
    const auto optional_size = u16_at(bytes, coff + 16);
    const std::size_t optional_header = coff + 20;
    const auto magic = u16_at(bytes, optional_header);
    if (!section_count || !optional_size || !magic || *section_count > max_sections) {
        return std::nullopt;
    }
    // The data directories' place differs between PE32 and PE32+.
    std::size_t directories = 0;
    if (*magic == 0x10B) {
        directories = 96;
    } else if (*magic == 0x20B) {
        directories = 112;
    } else {
        return std::nullopt;
    }
    const auto directory_count = u32_at(bytes, optional_header + directories - 4);
    if (!directory_count || *directory_count <= resource_directory
        || directories + 8 * (resource_directory + 1) > *optional_size) {
        return std::nullopt;
    }
    image result{bytes, {}, 0, 0};
    const auto resources = u32_at(bytes, optional_header + directories + 8 * resource_directory);
    const auto resources_size = u32_at(bytes, optional_header + directories + 8 * resource_directory + 4);
    if (!resources || !resources_size || *resources == 0) {
        return std::nullopt;
    }
    result.resources = *resources;
    result.resources_size = *resources_size;
    const std::size_t table = optional_header + *optional_size;
    for (std::size_t i = 0; i < *section_count; ++i) {
        const std::size_t header = table + 40 * i;
        const auto address = u32_at(bytes, header + 12);
        const auto size = u32_at(bytes, header + 16);
        const auto offset = u32_at(bytes, header + 20);
        if (!address || !size || !offset) {
            return std::nullopt;
        }
        result.sections.push_back({*address, *size, *offset});
    }
    return result;
}

// The `size` bytes at image address `address`, when one section holds them all.
std::optional<byte_span> bytes_at(const image& file, std::uint32_t address, std::uint32_t size)
{
    for (const auto& part : file.sections) {
        if (address < part.address || address - part.address >= part.size) {
            continue;
        }
        const std::uint64_t start = std::uint64_t{part.offset} + (address - part.address);
        const std::uint64_t available = std::uint64_t{part.size} - (address - part.address);
        if (size > available || start > file.bytes.size() || file.bytes.size() - start < size) {
            return std::nullopt;
        }
        return file.bytes.subspan(static_cast<std::size_t>(start), size);
    }
    return std::nullopt;
}

// The offset (in `tree`) that the resource directory at `directory` gives for
// the entry with id `id`, or for its first entry when `id` is empty.
std::optional<std::uint32_t> entry_in(byte_span tree, std::uint32_t directory, std::optional<std::uint32_t> id)
{
    const auto named = u16_at(tree, std::size_t{directory} + 12);
    const auto numbered = u16_at(tree, std::size_t{directory} + 14);
    if (!named || !numbered) {
        return std::nullopt;
    }
    const std::uint32_t count = *named + *numbered;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t{directory} + 16 + 8 * std::size_t{i};
        const auto name = u32_at(tree, entry);
        const auto target = u32_at(tree, entry + 4);
        if (!name || !target) {
            return std::nullopt;
        }
        if (!id || (!(*name & 0x80000000u) && *name == *id)) {
            return *target;
        }
    }
    return std::nullopt;
}

// The bytes of the program's first version resource.
std::optional<byte_span> version_resource(const image& file)
{
    const auto tree = bytes_at(file, file.resources, file.resources_size);
    if (!tree) {
        return std::nullopt;
    }
    // Type, then name, then language: two directories, then a data entry.
    std::uint32_t at = 0;
    const std::optional<std::uint32_t> ids[] = {rt_version, std::nullopt, std::nullopt};
    for (std::size_t level = 0; level < 3; ++level) {
        const auto next = entry_in(*tree, at, ids[level]);
        const bool directory = level < 2;
        if (!next || directory != ((*next & 0x80000000u) != 0)) {
            return std::nullopt;
        }
        at = *next & 0x7FFFFFFFu;
    }
    const auto data = u32_at(*tree, at);
    const auto size = u32_at(*tree, std::size_t{at} + 4);
    if (!data || !size) {
        return std::nullopt;
    }
    return bytes_at(file, *data, *size);
}

// One block of a version resource: a length, a value length, a type, a
// UTF-16 key, then the value and the child blocks, each on a 4-byte boundary.
struct block {
    std::u16string key;
    byte_span value;     // to the first child, or the end
    byte_span children;  // empty for a block with none
};

std::size_t aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// The block at the start of `bytes` and its length.
std::optional<std::pair<block, std::size_t>> read_block(byte_span bytes, bool fixed_value)
{
    const auto length = u16_at(bytes, 0);
    const auto value_length = u16_at(bytes, 2);
    if (!length || !value_length || *length < 6 || *length > bytes.size()) {
        return std::nullopt;
    }
    const auto own = bytes.first(*length);
    block result;
    std::size_t at = 6;
    for (;; at += 2) {
        const auto unit = u16_at(own, at);
        if (!unit) {
            return std::nullopt;
        }
        if (*unit == 0) {
            break;
        }
        result.key.push_back(static_cast<char16_t>(*unit));
    }
    at = aligned(at + 2);
    if (at > own.size()) {
        at = own.size();
    }
    if (fixed_value) {
        // VS_FIXEDFILEINFO, then the children.
        if (*value_length > own.size() - at) {
            return std::nullopt;
        }
        result.value = own.subspan(at, *value_length);
        const auto children = aligned(at + *value_length);
        result.children = children < own.size() ? own.subspan(children) : byte_span{};
    } else {
        result.value = own.subspan(at);
        result.children = own.subspan(at);
    }
    return std::pair{result, aligned(*length)};
}

// The blocks one after another in `bytes`.
std::vector<block> blocks_in(byte_span bytes)
{
    std::vector<block> blocks;
    while (bytes.size() >= 6) {
        const auto next = read_block(bytes, false);
        if (!next) {
            break;
        }
        blocks.push_back(next->first);
        bytes = bytes.subspan(std::min(next->second, bytes.size()));
    }
    return blocks;
}

// A String block's text: UTF-16 up to its end or its first NUL, as ASCII;
// nothing when it holds anything else.
std::optional<std::string> ascii_text(byte_span value)
{
    std::string text;
    for (std::size_t at = 0; at + 1 < value.size(); at += 2) {
        const auto unit = static_cast<std::uint32_t>(value[at] | value[at + 1] << 8);
        if (unit == 0) {
            break;
        }
        if (unit > 0x7F) {
            return std::nullopt;
        }
        text.push_back(static_cast<char>(unit));
    }
    return text;
}

std::optional<ytdlp::ytdlp_version> version_in(byte_span resource)
{
    const auto root = read_block(resource, true);
    if (!root || root->first.key != u"VS_VERSION_INFO") {
        return std::nullopt;
    }
    for (const char16_t* wanted : {u"FileVersion", u"ProductVersion"}) {
        for (const auto& info : blocks_in(root->first.children)) {
            if (info.key != u"StringFileInfo") {
                continue;
            }
            for (const auto& table : blocks_in(info.children)) {
                for (const auto& string : blocks_in(table.children)) {
                    if (string.key != wanted) {
                        continue;
                    }
                    const auto text = ascii_text(string.value);
                    if (auto version = text ? ytdlp::parse_ytdlp_version(*text) : std::nullopt) {
                        return version;
                    }
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ytdlp::ytdlp_version> pe_file_version(const std::filesystem::path& program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(file.size());
    const uchar* mapped = file.map(0, file.size());
    if (!mapped) {
        return std::nullopt;
    }
    const byte_span bytes(mapped, size);
    const auto headers = read_headers(bytes);
    const auto resource = headers ? version_resource(*headers) : std::nullopt;
    return resource ? version_in(*resource) : std::nullopt;
}

}  // namespace release_checks
