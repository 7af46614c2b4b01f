#pragma once

#include "audio/growing/file_growth.hpp"

#include <filesystem>
#include <memory>

namespace audio {

// Where the engine reads its source: a finished file, or one that another
// program still writes, whose progress `growth` reports (see
// growing/growing_file_reader.hpp).
struct audio_source {
    std::filesystem::path path;
    std::shared_ptr<const file_growth> growth;  // null for a finished file
    // What the writer said the source's length is, in seconds (yt-dlp's
    // record of the video); 0 when unknown. Only a hint for how to encode a
    // source still being written: never where its audio ends.
    double expected_seconds = 0;
};

}  // namespace audio
