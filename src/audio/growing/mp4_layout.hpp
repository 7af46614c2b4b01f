#pragma once

#include "audio/growing/growing_file_reader.hpp"

namespace audio {

// False for an MP4 (or other ISO base media file) whose index (the "moov"
// box) comes after its media data: such a file cannot be demuxed before it
// is complete. True for every other file. Reads from the start of `reader`,
// as far as the first "moov" or "mdat" box.
bool readable_while_growing(growing_file_reader& reader);

}  // namespace audio
