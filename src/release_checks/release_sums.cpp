// A release's list of SHA-256 checksums, and the checksum of a file.

#include "release_checks/release_check.hpp"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <vector>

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

// The hash on a sha256sum line that names `file_name`, "<hex>  <name>"
// (text mode) or "<hex> *<name>" (binary mode), as it stands there.
std::optional<std::string_view> hash_naming(std::string_view line, std::string_view file_name)
{
    if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*') ||
        line.substr(66) != file_name) {
        return std::nullopt;
    }
    return line.substr(0, 64);
}

// Every SHA-256 among the words of a line, whatever the layout around them.
void hashes_in(std::string_view line, std::vector<std::string>& hashes)
{
    while (!line.empty()) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            return;
        }
        line.remove_prefix(start);
        const auto word = line.substr(0, line.find_first_of(" \t"));
        line.remove_prefix(word.size());
        if (is_hex_sha256(word)) {
            hashes.push_back(lower_case(word));
        }
    }
}

}  // namespace

std::optional<std::string> listed_sha256(std::string_view sums, std::optional<std::string_view> file_name)
{
    if (file_name && file_name->empty()) {
        return std::nullopt;
    }
    std::vector<std::string> hashes;  // each one the list gives for the file
    while (!sums.empty()) {
        const auto end = sums.find('\n');
        auto line = sums.substr(0, end);
        sums.remove_prefix(end == std::string_view::npos ? sums.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!file_name) {
            hashes_in(line, hashes);
        } else if (const auto hash = hash_naming(line, *file_name)) {
            if (!is_hex_sha256(*hash)) {
                return std::nullopt;  // named with something that is no SHA-256
            }
            hashes.push_back(lower_case(*hash));
        }
    }
    // A file listed exactly once; a list for one file gives one hash,
    // however often.
    const bool one = file_name ? hashes.size() == 1
                               : !hashes.empty() && std::count(hashes.begin(), hashes.end(), hashes.front()) ==
                                                        static_cast<std::ptrdiff_t>(hashes.size());
    return one ? std::optional<std::string>(hashes.front()) : std::nullopt;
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
