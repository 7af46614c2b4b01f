#pragma once

#include <cstdint>
#include <filesystem>

namespace audio {

// True when every byte of `path` from `offset` to its end is data that
// players and taggers put after the last audio packet: an ID3v1 tag (with
// its extended block), an APEv2 tag, a Lyrics3 tag, an ID3v2 tag with a
// footer, and zero bytes (a download padded to its size), in any order and
// number. An offset at the file's end counts too. False when anything else
// is left, or when the file cannot be read.
bool only_trailing_data_from(const std::filesystem::path& path, std::int64_t offset);

}  // namespace audio
