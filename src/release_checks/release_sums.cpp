// A release's list of SHA-256 checksums, and the checksum of a file.

#include "release_checks/release_check.hpp"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace release_checks {

namespace {

bool is_hex_sha256(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

}  // namespace

std::optional<std::string> listed_sha256(std::string_view sums, std::string_view file_name)
{
    if (file_name.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    int times = 0;
    while (!sums.empty()) {
        const auto end = sums.find('\n');
        auto line = sums.substr(0, end);
        sums.remove_prefix(end == std::string_view::npos ? sums.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // "<hex>  <name>" (text mode) or "<hex> *<name>" (binary mode).
        if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
            continue;
        }
        if (line.substr(66) == file_name && is_hex_sha256(line.substr(0, 64))) {
            found = lower_case(line.substr(0, 64));
            ++times;
        } else if (line.substr(66) == file_name) {
            return std::nullopt;  // named with something that is no SHA-256
        }
    }
    return times == 1 ? found : std::nullopt;
}

std::optional<std::string> file_sha256(const std::filesystem::path& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&input) || input.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return hash.result().toHex().toStdString();
}

}  // namespace release_checks
