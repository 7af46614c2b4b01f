#include "online/file_names.hpp"

#include <QString>

#include <algorithm>
#include <array>

namespace online {

namespace {

// Windows needs room for a name of this many units before the 260 limit is
// worth keeping; below it the name keeps this length and the path goes over
// (long-path aware systems still open it).
constexpr std::size_t shortest_useful_name = 64;
constexpr std::size_t windows_max_path = 259;  // 260 with the terminating null

std::size_t utf8_length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::size_t utf16_length(char32_t c)
{
    return c < 0x10000 ? 1 : 2;
}

bool forbidden_on_windows(char32_t c)
{
    return c == U'/' || c == U'\\' || c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' ||
           c == U'>' || c == U'|';
}

bool trimmed_at_ends(char32_t c)
{
    return c == U' ' || c == U'.';
}

std::u32string trim(std::u32string text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), trimmed_at_ends);
    text.erase(text.begin(), first);
    while (!text.empty() && trimmed_at_ends(text.back())) {
        text.pop_back();
    }
    return text;
}

char32_t ascii_upper(char32_t c)
{
    return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

// "CON", "nul", "Com1" and the like, alone or before an extension, name
// devices on Windows.
bool is_device_name(const std::u32string& stem)
{
    std::u32string base = stem.substr(0, stem.find(U'.'));
    while (!base.empty() && base.back() == U' ') {
        base.pop_back();
    }
    std::transform(base.begin(), base.end(), base.begin(), ascii_upper);
    static const std::array<std::u32string, 4> plain{U"CON", U"PRN", U"AUX", U"NUL"};
    if (std::find(plain.begin(), plain.end(), base) != plain.end()) {
        return true;
    }
    return base.size() == 4 && (base.starts_with(U"COM") || base.starts_with(U"LPT")) && base[3] >= U'1' &&
           base[3] <= U'9';
}

std::u32string to_code_points(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU32String();
}

std::string to_utf8(const std::u32string& text)
{
    return QString::fromStdU32String(text).toStdString();
}

}  // namespace

name_limits windows_name_limits(std::size_t folder_utf16_units)
{
    name_limits limits;
    // Windows counts UTF-16 units; a UTF-8 byte count never stands in its way.
    limits.utf8_bytes = 4 * limits.utf16_units;
    const std::size_t used = folder_utf16_units + 1;  // the folder and a separator
    if (used < windows_max_path) {
        limits.utf16_units = std::min(limits.utf16_units, std::max(windows_max_path - used, shortest_useful_name));
    } else {
        limits.utf16_units = shortest_useful_name;
    }
    return limits;
}

name_limits name_limits_for([[maybe_unused]] const std::filesystem::path& folder)
{
#ifdef _WIN32
    return windows_name_limits(folder.native().size());
#else
    return name_limits{};
#endif
}

std::string stem_from_title(std::string_view title)
{
    std::u32string stem;
    for (const char32_t c : to_code_points(title)) {
        if (c < 0x20 || c == 0x7f) {
            stem += U' ';
        } else if (forbidden_on_windows(c)) {
            stem += U'_';
        } else {
            stem += c;
        }
    }
    stem = trim(std::move(stem));
    if (stem.empty()) {
        return "audio";
    }
    if (is_device_name(stem)) {
        stem.insert(stem.begin(), U'_');
    }
    return to_utf8(stem);
}

std::string fit_name(std::string_view stem, std::string_view tail, const name_limits& limits)
{
    std::size_t bytes = tail.size();
    std::size_t units = 0;
    for (const char32_t c : to_code_points(tail)) {
        units += utf16_length(c);
    }
    std::u32string kept;
    for (const char32_t c : to_code_points(stem)) {
        bytes += utf8_length(c);
        units += utf16_length(c);
        if (bytes > limits.utf8_bytes || units > limits.utf16_units) {
            break;
        }
        kept += c;
    }
    // A cut may leave the stem ending in a space or a dot, which Windows drops.
    const bool shortened = to_code_points(stem).size() != kept.size();
    if (shortened) {
        while (!kept.empty() && trimmed_at_ends(kept.back())) {
            kept.pop_back();
        }
    }
    return to_utf8(kept) + std::string(tail);
}

}  // namespace online
