/*
 * Checks identifiers against the fixed format list, matching letter case exactly, and capitalises
 * them by changing ASCII letters alone, whatever the locale.
 */
#include "audio/audio_formats.hpp"

#include <algorithm>

namespace audio {

bool is_audio_format(std::string_view identifier)
{
    return std::find(audio_formats.begin(), audio_formats.end(), identifier) != audio_formats.end();
}

std::string upper_case(std::string_view identifier)
{
    std::string result(identifier);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

}  // namespace audio
