#pragma once

#include <stdexcept>

namespace audio {

// Thrown by the segment path when the segments' encoders wrote something
// their joining cannot lay out as one stream (an MP3 or FLAC frame it cannot
// read or place). The same audio on one encoder would be fine, so this is
// the one failure after which the conversion starts again on one encoder;
// every other failure (of the source, the disk, an encoder) is the user's
// to see.
class joining_failed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace audio
