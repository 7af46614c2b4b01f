/*
 * Makes random names for working entries and later finds such entries again by the shape of their
 * names. Both directions use the same prefix, digit count and suffix constants, so a changed
 * constant leaves entries under the old names unrecognised. A matching name only makes a
 * candidate: remove_unowned() then checks the kind and the claim before deleting.
 */
#include "files/leftovers.hpp"

#include "files/owner_lock.hpp"

#include <cstdio>
#include <exception>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace files {

namespace {

constexpr std::string_view working_folder_prefix = ".corvelle-";
constexpr std::size_t working_folder_digits = 8;
constexpr std::string_view temporary_file_prefix = "corvelle-";
constexpr std::size_t temporary_file_digits = 16;
constexpr std::string_view temporary_file_suffix = ".part";

std::string random_hex(std::size_t digits)
{
    std::random_device random;
    std::string text;
    while (text.size() < digits) {
        char part[9];
        // Zero padding keeps each part at eight digits, so 0x2a gives "0000002a"; the ninth char
        // holds the terminator. Sixteen digits take two rounds.
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        text += part;
    }
    text.resize(digits);
    return text;
}

// Whether `name` is `prefix`, `digits` lower-case hex digits and `suffix`,
// compared in the platform's own characters.
bool has_pattern(const std::filesystem::path::string_type& name, std::string_view prefix, std::size_t digits,
                 std::string_view suffix)
{
    // The exact length comes first because the indexing below relies on it: a working folder's
    // name has 10 + 8 + 0 = 18 characters.
    if (name.size() != prefix.size() + digits + suffix.size()) {
        return false;
    }
    const auto same = [&name](std::size_t at, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (name[at + i] != static_cast<std::filesystem::path::value_type>(text[i])) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = prefix.size(); i < prefix.size() + digits; ++i) {
        const auto c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return same(0, prefix) && same(prefix.size() + digits, suffix);
}

}  // namespace

// Nothing here looks for an existing entry of that name; create_owned() returns an empty lock for
// a taken one.
std::string new_working_folder_name()
{
    return std::string(working_folder_prefix) + random_hex(working_folder_digits);
}

std::string new_temporary_file_name()
{
    return std::string(temporary_file_prefix) + random_hex(temporary_file_digits) +
           std::string(temporary_file_suffix);
}

void remove_leftovers(const std::filesystem::path& folder)
{
    try {
        // Collected first and removed after the scan, since a directory iterator need not cope
        // with entries vanishing under it.
        std::vector<std::pair<std::filesystem::path, entry_kind>> candidates;
        std::error_code error;
        // An empty path means the current folder. A failed open or step ends the scan, but
        // candidates found so far are still tried.
        for (std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, error), end;
             !error && entry != end; entry.increment(error)) {
            const auto name = entry->path().filename().native();
            if (has_pattern(name, working_folder_prefix, working_folder_digits, "")) {
                candidates.emplace_back(entry->path(), entry_kind::folder);
            } else if (has_pattern(name, temporary_file_prefix, temporary_file_digits, temporary_file_suffix)) {
                candidates.emplace_back(entry->path(), entry_kind::file);
            }
        }
        for (const auto& [path, kind] : candidates) {
            // The result is ignored, so an entry still claimed does not keep the others from being
            // removed.
            remove_unowned(path, kind);
        }
    } catch (const std::exception&) {
        // Tidying up is no part of the job: whatever is left stays.
    }
}

}  // namespace files
