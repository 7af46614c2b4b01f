#include "audio/pending_file.hpp"

#include "audio/path_text.hpp"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace audio {

namespace {

std::string random_suffix()
{
    std::random_device random;
    const unsigned long long value = (static_cast<unsigned long long>(random()) << 32U) ^ random();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", value);
    return text;
}

}  // namespace

pending_file::pending_file(std::filesystem::path destination_path)
    : destination(std::move(destination_path))
{
    // A short name of its own rather than the destination's name plus a
    // suffix: a destination name may already take all the bytes that the file
    // system allows a name.
    temporary = destination.parent_path() / ("corvelle-" + random_suffix() + ".part");
}

pending_file::~pending_file()
{
    if (!committed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

void commit_file(pending_file& file)
{
    std::error_code error;
    std::filesystem::rename(file.temporary, file.destination, error);
    if (error) {
        throw std::runtime_error("cannot write the destination \"" + utf8_text(file.destination) +
                                 "\": " + error.message());
    }
    file.committed = true;
}

}  // namespace audio
