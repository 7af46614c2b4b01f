#include "audio/details/file_details.hpp"

#include "audio/details/cover_image.hpp"
#include "audio/ffmpeg_error.hpp"
#include "files/disk_full.hpp"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace audio {

namespace {

std::string tag_of(const AVDictionary* tags, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
    return entry != nullptr ? std::string(entry->value) : std::string();
}

bool is_image_attachment(const AVStream& stream)
{
    const std::string mime = tag_of(stream.metadata, "mimetype");
    return stream.codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT && mime.rfind("image/", 0) == 0 &&
           stream.codecpar->extradata_size > 0;
}

// An attached picture (MP4, MOV, Matroska), else a Matroska image attachment,
// one named as a cover first.
cover_picture cover_of_source(const AVFormatContext& source)
{
    const AVStream* best = nullptr;
    for (unsigned i = 0; i < source.nb_streams; ++i) {
        const AVStream& stream = *source.streams[i];
        if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && stream.attached_pic.size > 0) {
            const AVPacket& packet = stream.attached_pic;
            return {{packet.data, packet.data + packet.size}, ""};
        }
        if (is_image_attachment(stream) &&
            (best == nullptr || tag_of(stream.metadata, "filename").rfind("cover", 0) == 0)) {
            best = &stream;
        }
    }
    if (best == nullptr) {
        return {};
    }
    const AVCodecParameters& file = *best->codecpar;
    return {{file.extradata, file.extradata + file.extradata_size}, tag_of(best->metadata, "mimetype")};
}

// A chapter time from the source, in milliseconds from the audio's start;
// times beyond any real file are held far from the limits of int64, so that
// the subtraction cannot overflow.
std::int64_t source_time_ms(std::int64_t time, AVRational time_base, std::int64_t start_ms)
{
    constexpr std::int64_t far = INT64_MAX / 4;
    const std::int64_t ms = std::clamp<std::int64_t>(av_rescale_q(time, time_base, {1, 1000}), -far, far);
    return ms - start_ms;
}

std::vector<chapter> chapters_of_source(const AVFormatContext& source)
{
    const std::int64_t start =
        source.start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(source.start_time, AV_TIME_BASE_Q, {1, 1000});
    std::vector<chapter> chapters;
    for (unsigned i = 0; i < source.nb_chapters; ++i) {
        const AVChapter& item = *source.chapters[i];
        if (item.start == AV_NOPTS_VALUE) {
            continue;
        }
        // A chapter with no end runs until the next one or the audio's end.
        const std::int64_t end =
            item.end == AV_NOPTS_VALUE ? chapter_end_unknown : source_time_ms(item.end, item.time_base, start);
        chapters.push_back({source_time_ms(item.start, item.time_base, start), end, tag_of(item.metadata, "title")});
    }
    return chapters;
}

void add_muxer_chapters(AVFormatContext& context, const std::vector<chapter>& chapters)
{
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        auto* grown = static_cast<AVChapter**>(
            av_realloc_array(context.chapters, context.nb_chapters + 1, sizeof(AVChapter*)));
        if (grown == nullptr) {
            throw std::runtime_error("out of memory");
        }
        context.chapters = grown;
        auto* item = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (item == nullptr) {
            throw std::runtime_error("out of memory");
        }
        context.chapters[context.nb_chapters++] = item;
        item->id = static_cast<std::int64_t>(i) + 1;
        item->time_base = {1, 1000};
        item->start = chapters[i].start_ms;
        item->end = chapters[i].end_ms;
        if (!chapters[i].title.empty()) {
            check(av_dict_set(&item->metadata, "title", chapters[i].title.c_str(), 0), "setting the chapters");
        }
    }
}

std::string clock_time(std::int64_t ms)
{
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

// CHAPTER001=00:01:02.500 and CHAPTER001NAME=..., numbered from 001 to the
// 999 the convention has room for.
void add_chapter_comments(tag_map& tags, const std::vector<chapter>& chapters)
{
    const std::size_t count = std::min<std::size_t>(chapters.size(), 999);
    for (std::size_t i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "CHAPTER%03zu", i + 1);
        tags[key] = clock_time(chapters[i].start_ms);
        if (!chapters[i].title.empty()) {
            tags[std::string(key) + "NAME"] = chapters[i].title;
        }
    }
}

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    if (av_base64_encode(text.data(), static_cast<int>(text.size()), bytes.data(), static_cast<int>(bytes.size())) ==
        nullptr) {
        return {};
    }
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

cover_stream add_cover_stream(audio_output& output, const cover_image& cover)
{
    AVStream* stream = avformat_new_stream(output.format.get(), nullptr);
    if (stream == nullptr) {
        throw std::runtime_error("out of memory");
    }
    stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
    stream->time_base = {1, 90000};
    AVCodecParameters& picture = *stream->codecpar;
    picture.codec_type = AVMEDIA_TYPE_VIDEO;
    picture.codec_id = cover.codec;
    picture.width = cover.width;
    picture.height = cover.height;
    picture.format = cover.pixel_format;
    // The ID3 and FLAC picture type.
    check(av_dict_set(&stream->metadata, "comment", "Cover (front)", 0), "setting the cover");
    return {stream, cover.bytes};
}

// ID3's table of contents counts its chapters in one byte, and FFmpeg
// writes the count without a check: more than 255 chapters would leave a
// table that lists a wrong number.
std::size_t largest_chapter_count_in(const container_settings& container)
{
    const std::string_view muxer = container.muxer;
    return muxer == "mp3" || muxer == "aiff" ? 255 : largest_chapter_count;
}

}  // namespace

std::vector<chapter> tidy_chapters(std::vector<chapter> chapters, std::int64_t duration_ms, std::size_t most)
{
    const std::int64_t audio_end = duration_ms > 0 ? duration_ms : chapter_end_unknown;
    // Each chapter on its own first, so that one dropped leaves no hole
    // before the next: within the audio, or dropped.
    std::vector<chapter> kept;
    for (chapter& item : chapters) {
        item.start_ms = std::max<std::int64_t>(item.start_ms, 0);
        item.end_ms = std::min(item.end_ms, audio_end);
        if (item.end_ms > item.start_ms) {
            kept.push_back(std::move(item));
        }
    }
    // Then as a table: in order, each ending where the next begins at the
    // latest. Of two that start together the one given last is kept.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const chapter& a, const chapter& b) { return a.start_ms < b.start_ms; });
    std::vector<chapter> tidy;
    for (std::size_t i = 0; i < kept.size() && tidy.size() < most; ++i) {
        chapter& item = kept[i];
        if (i + 1 < kept.size()) {
            item.end_ms = std::min(item.end_ms, kept[i + 1].start_ms);
        }
        if (item.end_ms == chapter_end_unknown) {
            // The last chapter of audio of unknown length, its end unknown
            // too: the muxers need some end, and players take the file's.
            item.end_ms = item.start_ms + 1;
        }
        if (item.end_ms > item.start_ms) {
            tidy.push_back(std::move(item));
        }
    }
    return tidy;
}

media_details details_for_output(const media_details& given, const audio_input& source)
{
    media_details details = given;
    if (details.cover.bytes.empty()) {
        details.cover = cover_of_source(*source.format);
    }
    if (details.chapters.empty()) {
        details.chapters = chapters_of_source(*source.format);
    }
    return details;
}

details_to_write add_details(audio_output& output, const container_settings& container,
                             const media_details& details, std::int64_t duration_ms)
{
    details_to_write to_write{details.tags, {}};
    tag_map& tags = to_write.tags;
    const std::vector<chapter> chapters =
        tidy_chapters(details.chapters, duration_ms, largest_chapter_count_in(container));
    if (container.chapters == chapter_place::muxer) {
        add_muxer_chapters(*output.format, chapters);
    } else if (container.chapters == chapter_place::vorbis_comment) {
        add_chapter_comments(tags, chapters);
    }

    if (container.cover == cover_place::none || details.cover.bytes.empty()) {
        return to_write;
    }
    const std::optional<cover_image> cover = prepare_cover(details.cover);
    if (!cover) {
        return to_write;  // a picture that cannot be read is left out
    }
    if (container.cover == cover_place::vorbis_comment) {
        const std::string block = base64(flac_picture_block(*cover));
        if (!block.empty()) {
            tags["METADATA_BLOCK_PICTURE"] = block;
        }
    } else {
        to_write.cover = add_cover_stream(output, *cover);
        if (container.tags_at_end && output.largest_file > 0) {
            output.largest_file -= std::min<std::uint64_t>(output.largest_file, cover->bytes.size() + (64 << 10));
        }
        // The picture comes first; the audio after it is written at once
        // instead of waiting beside a stream that has nothing more to give.
        output.format->max_interleave_delta = 1;
    }
    return to_write;
}

void write_cover(audio_output& output, const cover_stream& cover)
{
    if (cover.stream == nullptr) {
        return;
    }
    const packet_ptr packet = make_packet();
    check(av_new_packet(packet.get(), static_cast<int>(cover.picture.size())), "writing the cover");
    std::copy(cover.picture.begin(), cover.picture.end(), packet->data);
    packet->stream_index = cover.stream->index;
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->pts = 0;
    packet->dts = 0;
    const int result = av_interleaved_write_frame(output.format.get(), packet.get());
    if (result < 0) {
        if (is_disk_full_ffmpeg_error(result)) {
            throw files::disk_full("cannot write the cover: " + ffmpeg_error_text(result));
        }
        throw std::runtime_error("cannot write the cover: " + ffmpeg_error_text(result));
    }
}

}  // namespace audio
