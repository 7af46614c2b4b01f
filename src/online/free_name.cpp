#include "online/free_name.hpp"

#include "files/owner_lock.hpp"
#include "files/path_text.hpp"
#include "online/file_errors.hpp"
#include "online/file_names.hpp"

#include <system_error>

namespace online {

namespace {

constexpr int most_numbered_names = 9999;

}  // namespace

std::filesystem::path claim_free_name(const std::filesystem::path& folder, std::string_view stem,
                                      std::string_view extension)
{
    const name_limits limits = name_limits_for(folder);
    const std::string dot_extension = "." + std::string(extension);
    for (int number = 1; number <= most_numbered_names; ++number) {
        const std::string tail =
            number == 1 ? dot_extension : " (" + std::to_string(number) + ")" + dot_extension;
        const auto candidate = folder / files::path_from_utf8(fit_name(stem, tail, limits));
        // An exclusive create, which fails when anything (a file, a folder, a
        // dangling link) has the name. Only the name is wanted: the claim
        // the call also takes is let go at once.
        std::error_code error;
        if (files::create_owned(candidate, files::entry_kind::file, error)) {
            return candidate;
        }
        std::error_code ignored;
        if (error && !std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored))) {
            throw_file_error("cannot create", candidate, error);
        }
    }
    throw_file_error("no free file name is left in", folder, std::make_error_code(std::errc::file_exists));
}

void move_onto_claimed_name(const std::filesystem::path& file, const std::filesystem::path& claimed)
{
    std::error_code error;
    std::filesystem::rename(file, claimed, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(claimed, ignored);
        throw_file_error("cannot write the destination", claimed, error);
    }
}

}  // namespace online
