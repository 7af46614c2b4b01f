#pragma once

#include "audio/growing/growing_file_reader.hpp"

namespace audio {

// What the start of an MP4 (or other ISO base media file) says about reading
// it front to back before it is complete. Every field is false for other
// files.
struct mp4_layout {
    // The index (the "moov" box) comes after the media data: the file cannot
    // be demuxed before it is complete.
    bool index_after_media = false;
    // Its chapters are only in a QuickTime chapter track (a text track that
    // another track's "chap" reference names, as podcast tools write them),
    // with no Nero chapter list in the index: FFmpeg reads that track only
    // from a file it can seek in, so a growing file shows no chapters.
    bool chapters_only_in_a_track = false;
    // Fragmented (DASH) with no index of all its fragments ahead of them:
    // while it grows, its length is that of its first fragment.
    bool length_known_only_at_end = false;
};

// Reads from the start of `reader`: the boxes up to the index, the index
// itself, and for a fragmented file the boxes up to its first fragment.
mp4_layout read_mp4_layout(growing_file_reader& reader);

}  // namespace audio
