#include "audio/growing/read_as_finished.hpp"

#include "audio/details/file_details.hpp"

#include <stdexcept>
#include <string_view>

namespace audio {

namespace {

[[noreturn]] void reads_otherwise(const char* what)
{
    throw std::runtime_error(std::string("the download reads otherwise once it is complete: ") + what);
}

}  // namespace

source_extras extras_of(const audio_input& source, const media_details& given)
{
    source_extras extras;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(source.format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        extras.tags.emplace_back(entry->key, entry->value);
    }
    const media_details details = details_for_output(given, source);
    extras.chapters = details.chapters;
    extras.cover = details.cover.bytes;
    // A growing fragmented MP4 without an index shows its first fragment's
    // length, which is no length at all.
    if (source.format->duration != AV_NOPTS_VALUE && source.format->duration > 0 &&
        !source.layout.length_known_only_at_end) {
        extras.duration_ms = av_rescale_q(source.format->duration, AV_TIME_BASE_Q, {1, 1000});
    }
    // Only an MP3's track length says how much of its end the decoder drops
    // (see check_read_as_finished); elsewhere it may differ harmlessly, a
    // fragmented MP4's being summed up from an index at the end, say.
    if (std::string_view(source.format->iformat->name) == "mp3" && source.stream->duration != AV_NOPTS_VALUE &&
        source.stream->duration > 0) {
        extras.track_duration = source.stream->duration;
    }
    return extras;
}

void refuse_what_only_the_end_tells(const audio_input& source, const media_details& given,
                                    const source_extras& seen)
{
    if (source.layout.chapters_only_in_a_track && given.chapters.empty()) {
        reads_otherwise("its chapters, whose own track is read only from the complete file");
    }
    if (!seen.chapters.empty() && seen.duration_ms == 0) {
        reads_otherwise("its length, which ends the last chapter, is known only from its end");
    }
}

void check_read_as_finished(const source_extras& seen, const std::filesystem::path& whole, const media_details& given)
{
    const audio_input finished = open_audio_input(whole);
    const source_extras plain = extras_of(finished, given);
    if (plain.tags != seen.tags) {
        reads_otherwise("its tags");
    }
    if (plain.chapters != seen.chapters) {
        reads_otherwise("its chapters");
    }
    if (plain.cover != seen.cover) {
        reads_otherwise("its cover");
    }
    // The length matters where it ends a chapter; elsewhere a length that
    // only the end of the file tells (an Ogg stream's) changes nothing.
    if (!seen.chapters.empty() && plain.duration_ms != seen.duration_ms) {
        reads_otherwise("its length");
    }
    // An MP3's Xing header gives its frame count, which tells the decoder how
    // much padding to drop at the end; the finished file's size may show the
    // count to be wrong (two files joined), and then none is dropped.
    if (seen.track_duration != 0 && plain.track_duration != seen.track_duration) {
        reads_otherwise("the length of its audio track");
    }
}

}  // namespace audio
