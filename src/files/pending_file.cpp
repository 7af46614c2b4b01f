#include "files/pending_file.hpp"

#include "files/disk_full.hpp"
#include "files/leftovers.hpp"
#include "files/path_text.hpp"

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace files {

namespace {

[[noreturn]] void throw_write_error(const std::filesystem::path& destination, std::error_code error)
{
    const std::string text = "cannot write the destination \"" + utf8_text(destination) + "\": " + error.message();
    if (is_disk_full(error)) {
        throw disk_full(text);
    }
    throw std::runtime_error(text);
}

}  // namespace

pending_file::pending_file(std::filesystem::path destination_path)
    : destination(std::move(destination_path))
{
    // A short name of its own rather than the destination's name plus a
    // suffix: a destination name may already take all the bytes that the file
    // system allows a name.
    for (int attempt = 0;; ++attempt) {
        auto candidate = destination.parent_path() / new_temporary_file_name();
        std::error_code error;
        claim = create_owned(candidate, entry_kind::file, error);
        if (claim) {
            temporary = std::move(candidate);
            return;
        }
        if (error || attempt == 100) {
            throw_write_error(destination, error ? error : std::make_error_code(std::errc::file_exists));
        }
    }
}

pending_file::~pending_file()
{
    // Removed while still claimed, so that no cleaner can take it meanwhile.
    if (!committed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

void commit_file(pending_file& file)
{
    // Renamed while still claimed (the claim shares renaming on Windows).
    std::error_code error;
    std::filesystem::rename(file.temporary, file.destination, error);
    if (error) {
        throw_write_error(file.destination, error);
    }
    file.committed = true;
    file.claim.release();
}

}  // namespace files
