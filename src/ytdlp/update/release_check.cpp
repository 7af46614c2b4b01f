/*
 * Answers without looking at its arguments: signature_problem and unzip_single_file, where a value
 * is the text of a problem, always return one, and the lookups return an empty optional. No file
 * is read or written.
 */
#include "ytdlp/update/release_check.hpp"

namespace ytdlp::update {

std::optional<std::string> signature_problem(std::string_view, std::string_view, std::string_view)
{
    return "the signature check is not built yet";
}

std::optional<std::string> listed_sha256(std::string_view, std::string_view)
{
    return std::nullopt;
}

std::optional<std::string> file_sha256(const std::filesystem::path&)
{
    return std::nullopt;
}

std::optional<std::string> unzip_single_file(const std::filesystem::path&, std::string_view,
                                             const std::filesystem::path&, std::uintmax_t)
{
    return "unpacking is not built yet";
}

std::optional<ytdlp_version> pe_file_version(const std::filesystem::path&)
{
    return std::nullopt;
}

}  // namespace ytdlp::update
