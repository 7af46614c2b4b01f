#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace online {

// How long one file name may be: in UTF-8 bytes (Linux and most Unix file
// systems) and in UTF-16 code units (Windows).
struct name_limits {
    std::size_t utf8_bytes = 255;
    std::size_t utf16_units = 255;
};

// The limits for a new name in `folder` on this platform. On Windows the
// whole path is also kept within the classic 260 characters where the folder
// leaves room for a name of reasonable length.
name_limits name_limits_for(const std::filesystem::path& folder);

// The limits for a name in a folder whose path is `folder_utf16_units` long,
// by the Windows rules; separate so that the rule can be tested anywhere.
name_limits windows_name_limits(std::size_t folder_utf16_units);

// A title made fit to be the stem of a file name on any platform: characters
// that Windows forbids become "_", control characters become spaces, leading
// and trailing dots and spaces go, device names such as "CON" get a "_"
// before them. A title with nothing left becomes "audio". Not shortened.
std::string stem_from_title(std::string_view title);

// `stem` followed by `tail` (such as " (2).mp3"), the stem shortened at a
// character boundary as far as needed for the whole to fit `limits`. The tail
// is kept whole.
std::string fit_name(std::string_view stem, std::string_view tail, const name_limits& limits);

}  // namespace online
