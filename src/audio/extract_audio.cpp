#include "audio/extract_audio.hpp"

#include <stdexcept>

namespace audio {

void extract_audio(const std::filesystem::path&, const std::filesystem::path&, std::string_view,
                   const tag_map&)
{
    throw std::runtime_error("the audio engine is not built yet");
}

}  // namespace audio
