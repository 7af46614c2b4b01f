/*
 * Writes one audio stream to a file through an FFmpeg muxer and throws when a step fails. The
 * context made by create_output() travels in audio_output through the later steps: the caller
 * fills in the stream's parameters, open_output_file() settles the tags and writes the header,
 * write_packet() adds the audio, and finish_output_file() ends the file. That order matters,
 * because the header is built from the tags and parameters present when it is written, and packets
 * are only valid between header and trailer.
 */
#include "audio/audio_output.hpp"

#include "audio/ffmpeg_error.hpp"
#include "files/disk_full.hpp"
#include "files/path_text.hpp"

extern "C" {
#include <libavutil/avstring.h>
}

#include <algorithm>
#include <array>
#include <stdexcept>

namespace audio {

namespace {

// Tags that describe the source file itself and would be wrong on the new one.
constexpr std::array<std::string_view, 4> source_only_tags{
    "encoder", "major_brand", "minor_version", "compatible_brands"};

[[noreturn]] void throw_write_error(const audio_output& output, int code)
{
    const std::string text =
        "cannot write the destination \"" + files::utf8_text(output.destination) + "\": " + ffmpeg_error_text(code);
    // A full disk gets its own exception type, so that a caller can tell it from other write
    // failures.
    if (is_disk_full_ffmpeg_error(code)) {
        throw files::disk_full(text);
    }
    throw std::runtime_error(text);
}

std::string container_name(const audio_output& output)
{
    // "song.m4a" gives "a .m4a file"; a name without an extension gets the general wording.
    const std::string extension = files::utf8_text(output.destination.extension());
    return extension.empty() ? std::string("the destination's file type") : "a " + extension + " file";
}

bool same_key(std::string_view a, std::string_view b)
{
    // Sizes are compared first, so "art" does not match "artist", and the comparison stays inside
    // views that need not end in a null.
    return a.size() == b.size() && av_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool key_among(std::string_view key, const tag_map& tags)
{
    return std::any_of(tags.begin(), tags.end(), [&](const auto& tag) { return same_key(tag.first, key); });
}

// The source's tags, then `extra_tags`, which replace source tags of the same
// name. The dictionary is built once, in this order: FFmpeg moves entries
// when one is replaced or removed, and chapter comments must stay in order.
void set_tags(AVFormatContext& context, const container_settings& container, const AVDictionary* source_tags,
              const tag_map& extra_tags)
{
    // A source tag gives way to an extra tag of the same name in any letter case: "TITLE" is left
    // out when `extra_tags` has "title". Extra tags pass false for `from_source`, since each would
    // otherwise match itself and be dropped.
    const auto drop = [&](std::string_view key, bool from_source) {
        if (from_source && (key_among(key, extra_tags) ||
                            std::any_of(source_only_tags.begin(), source_only_tags.end(),
                                        [&](std::string_view tag) { return same_key(tag, key); }))) {
            return true;
        }
        // One field holds a comment or a description: the description keeps it.
        return container.comment_is_description && same_key(key, "comment") &&
               (key_among("description", extra_tags) || av_dict_get(source_tags, "description", nullptr, 0) != nullptr);
    };
    const AVDictionaryEntry* entry = nullptr;
    // Handing the last entry back makes the lookup go on after it, which keeps the source's order.
    while ((entry = av_dict_get(source_tags, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        if (!drop(entry->key, true)) {
            check(av_dict_set(&context.metadata, entry->key, entry->value, 0), "copying the tags");
        }
    }
    for (const auto& [key, value] : extra_tags) {
        if (!drop(key, false)) {
            check(av_dict_set(&context.metadata, key.c_str(), value.c_str(), 0), "setting the tags");
        }
    }
}

}  // namespace

audio_output create_output(const container_settings& container, const std::filesystem::path& destination)
{
    audio_output output;
    output.destination = destination;
    output.largest_file = container.largest_file;
    AVFormatContext* raw_context = nullptr;
    // The muxer's name is copied into a string because FFmpeg needs a terminating null, which a
    // view does not promise.
    check(avformat_alloc_output_context2(&raw_context, nullptr, std::string(container.muxer).c_str(), nullptr),
          "preparing the " + std::string(container.muxer) + " container");
    output.format.reset(raw_context);
    output.stream = avformat_new_stream(raw_context, nullptr);
    if (output.stream == nullptr) {
        throw std::runtime_error("out of memory");
    }
    return output;
}

void ensure_container_holds(const audio_output& output, AVCodecID codec, std::string_view audio_name)
{
    const AVOutputFormat& muxer = *output.format->oformat;
    // FFmpeg answers 1 for yes, 0 for no and a negative code when the muxer cannot tell.
    const int answer = avformat_query_codec(&muxer, codec, 0);
    // Muxers that cannot tell take only their own default codec.
    const bool holds = answer == 1 || (answer < 0 && muxer.audio_codec == codec);
    if (!holds) {
        throw std::runtime_error(container_name(output) + " cannot hold " + std::string(audio_name) +
                                 " audio; choose a file name ending in the format's own extension");
    }
}

void open_output_file(audio_output& output, const std::filesystem::path& file,
                      const container_settings& container, const AVDictionary* source_tags,
                      const tag_map& extra_tags)
{
    AVFormatContext& context = *output.format;
    set_tags(context, container, source_tags, extra_tags);

    const int opened = avio_open(&context.pb, files::file_url(file).c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        throw_write_error(output, opened);
    }

    AVDictionary* raw_options = nullptr;
    if (!container.muxer_options.empty()) {
        av_dict_parse_string(&raw_options, std::string(container.muxer_options).c_str(), "=", ":", 0);
    }
    const int written = avformat_write_header(&context, &raw_options);
    // The header call leaves the options it did not use in the dictionary; this handle frees them
    // even when the code below throws.
    const dictionary_ptr unused_options(raw_options);
    if (written < 0) {
        // These codes mean the muxer refused the stream's contents, so the text blames the
        // container rather than the destination.
        if (written == AVERROR(EINVAL) || written == AVERROR_INVALIDDATA || written == AVERROR_PATCHWELCOME) {
            throw std::runtime_error(container_name(output) + " cannot hold this audio: " +
                                     ffmpeg_error_text(written));
        }
        throw_write_error(output, written);
    }
}

void write_packet(audio_output& output, AVPacket& packet)
{
    // The trailer of these containers is small next to their header.
    constexpr std::int64_t room_for_trailer = 4096;
    // Tested before the packet is handed over, while its size is still there to read: at position
    // 1000000, a packet of 4000 bytes needs a limit of at least 1008096. A limit of 0 skips the
    // test.
    if (output.largest_file > 0 && output.format->pb != nullptr &&
        static_cast<std::uint64_t>(avio_tell(output.format->pb) + packet.size + room_for_trailer) >
            output.largest_file) {
        throw std::runtime_error("the audio is too long for " + container_name(output) + ", which holds at most " +
                                 std::to_string(output.largest_file >> 20) +
                                 " MiB; choose a format without this limit, such as WAV or FLAC");
    }
    packet.stream_index = output.stream->index;
    const int result = av_interleaved_write_frame(output.format.get(), &packet);
    if (result < 0) {
        throw_write_error(output, result);
    }
}

void finish_output_file(audio_output& output)
{
    // The trailer goes through the same buffered file, so it must be written before the close.
    const int trailer = av_write_trailer(output.format.get());
    if (trailer < 0) {
        throw_write_error(output, trailer);
    }
    // Closing flushes what is still buffered, so a write error may first show here; it also sets
    // `pb` to null.
    const int closed = avio_closep(&output.format->pb);
    if (closed < 0) {
        throw_write_error(output, closed);
    }
}

}  // namespace audio
