#include "online/free_name.hpp"

#include "audio/path_text.hpp"
#include "online/file_errors.hpp"
#include "online/file_names.hpp"
#include "shell/qstring_paths.hpp"

#include <QFile>
#include <QFileInfo>
#include <QString>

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
        const auto candidate = folder / audio::path_from_utf8(fit_name(stem, tail, limits));
        QFile file(to_qstring(candidate));
        // Fails when anything (a file, a folder, a dangling link) has the name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return candidate;
        }
        if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink()) {
            throw std::runtime_error("cannot create \"" + audio::utf8_text(candidate) +
                                     "\": " + file.errorString().toStdString());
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
