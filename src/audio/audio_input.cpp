#include "audio/audio_input.hpp"

#include "audio/ffmpeg_error.hpp"
#include "audio/trailing_data.hpp"
#include "files/path_text.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace audio {

namespace {

// Errors from the system (file missing, access denied) are negative errno
// values; FFmpeg's own codes ("Invalid data found ...") are large tags.
bool is_system_error(int code)
{
    return code < 0 && code > -4096;
}

input_context_ptr open_media_file(const std::filesystem::path& path)
{
    // Only the local file itself may be read: a playlist or reference file
    // posing as a video must not make FFmpeg fetch other addresses.
    const std::string url = files::file_url(path);
    AVDictionary* raw_options = nullptr;
    av_dict_set(&raw_options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw_context = nullptr;
    const int result = avformat_open_input(&raw_context, url.c_str(), nullptr, &raw_options);
    const dictionary_ptr unused_options(raw_options);
    if (result < 0) {
        if (is_system_error(result)) {
            throw std::runtime_error("cannot open the video file \"" + files::utf8_text(path) +
                                     "\": " + ffmpeg_error_text(result));
        }
        throw std::runtime_error("not a readable media file: " + ffmpeg_error_text(result));
    }
    return input_context_ptr(raw_context);
}

void discard_streams_other_than(AVFormatContext& context, int kept_index)
{
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (static_cast<int>(i) != kept_index) {
            context.streams[i]->discard = AVDISCARD_ALL;
        }
    }
}

// Streams known not to be audio; a stream of a kind not known yet may still
// turn out to be audio when probed.
void discard_non_audio_streams(AVFormatContext& context)
{
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVMediaType type = context.streams[i]->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_UNKNOWN) {
            context.streams[i]->discard = AVDISCARD_ALL;
        }
    }
}

// Containers whose demuxers read front to back, with everything needed to
// decode ahead of the audio; a growing source in any other is not read.
constexpr auto containers_read_while_growing = "matroska,webm,ogg,mp3,aac,flac,wav,mov,mp4,m4a,3gp,mpegts";
constexpr int growing_read_size = 1 << 16;

int read_growing(void* opaque, std::uint8_t* buffer, int size)
{
    try {
        const auto got = static_cast<growing_file_reader*>(opaque)->read(buffer, static_cast<std::size_t>(size));
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    } catch (const std::exception&) {
        // Gives up on this reading; the job converts the file once it is whole.
        return AVERROR_EXIT;
    }
}

// The only question a growing source answers about seeking: its size, as
// one not known yet. That is 0 rather than an error, because FFmpeg's MP3
// demuxer keeps avio_size() in an unsigned variable, takes an error for a
// huge file, sees a file far larger than its Xing header says and then
// ignores the header's frame count, so that the encoder's padding at the end
// would be decoded as audio. Every other user of the size takes 0 as
// unknown, as it does an error. Any real seek fails, as on a pipe.
std::int64_t seek_growing(void*, std::int64_t, int whence)
{
    return whence == AVSEEK_SIZE ? 0 : AVERROR(ESPIPE);
}

void open_growing_media(audio_input& input, const audio_source& source)
{
    {
        growing_file_reader start(source.path, source.growth);
        input.layout = read_mp4_layout(start);
        if (input.layout.index_after_media) {
            throw std::runtime_error("the download's container cannot be read before it is complete");
        }
    }
    input.growing = std::make_unique<growing_file_reader>(source.path, source.growth);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(growing_read_size));
    if (buffer == nullptr) {
        throw std::runtime_error("out of memory");
    }
    // Not seekable: every byte is read once, in order, and a demuxer never
    // waits for the end of the file to look at its index or tags.
    input.io.reset(
        avio_alloc_context(buffer, growing_read_size, 0, input.growing.get(), read_growing, nullptr, seek_growing));
    if (!input.io) {
        av_free(buffer);
        throw std::runtime_error("out of memory");
    }
    input.io->seekable = 0;
    AVFormatContext* raw_context = avformat_alloc_context();
    if (raw_context == nullptr) {
        throw std::runtime_error("out of memory");
    }
    raw_context->pb = input.io.get();
    raw_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* raw_options = nullptr;
    av_dict_set(&raw_options, "protocol_whitelist", "file", 0);
    av_dict_set(&raw_options, "format_whitelist", containers_read_while_growing, 0);
    // On failure the context is freed and the pointer set to null.
    const int result = avformat_open_input(&raw_context, nullptr, nullptr, &raw_options);
    const dictionary_ptr unused_options(raw_options);
    if (result < 0) {
        throw std::runtime_error("not a readable media file: " + ffmpeg_error_text(result));
    }
    input.format.reset(raw_context);
}

void choose_audio_stream(audio_input& input)
{
    // Only audio tracks need probing; video is the costly kind to probe.
    discard_non_audio_streams(*input.format);
    const int info = avformat_find_stream_info(input.format.get(), nullptr);
    if (info < 0) {
        throw std::runtime_error("not a readable media file: " + ffmpeg_error_text(info));
    }

    const int index = av_find_best_stream(input.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        throw std::runtime_error("the file has no audio track");
    }
    discard_streams_other_than(*input.format, index);
    input.stream = input.format->streams[index];
}

// A demuxer that reads on past the last packet may take a tag or padding
// there for a damaged packet; the file's audio has ended all the same. A
// source still being written is not looked at: its reading is given up and
// the finished file converted.
bool ends_in_trailing_data(const audio_input& input)
{
    return !input.growing && !input.path.empty() && input.audio_end >= 0 &&
           only_trailing_data_from(input.path, input.audio_end);
}

// Minutes and seconds, as a player shows a position.
std::string play_time(std::int64_t seconds)
{
    const std::string second_digits = std::to_string(seconds % 60);
    return std::to_string(seconds / 60) + ":" + (second_digits.size() < 2 ? "0" : "") + second_digits;
}

// Says where the audio broke off, when some of it was read: the file is
// damaged or cut short there, rather than no media at all.
std::string read_failure(const audio_input& input, int result)
{
    if (input.audio_end_time == AV_NOPTS_VALUE) {
        return "reading the video file failed: " + ffmpeg_error_text(result);
    }
    const std::int64_t start = input.stream->start_time == AV_NOPTS_VALUE ? 0 : input.stream->start_time;
    const std::int64_t seconds =
        std::max<std::int64_t>(av_rescale_q(input.audio_end_time - start, input.stream->time_base, {1, 1}), 0);
    return "the video file is damaged or cut short after " + play_time(seconds) +
           " of its audio: " + ffmpeg_error_text(result);
}

}  // namespace

audio_input open_audio_input(const std::filesystem::path& path)
{
    audio_input input;
    input.format = open_media_file(path);
    input.path = path;
    choose_audio_stream(input);
    return input;
}

audio_input open_audio_input(const audio_source& source)
{
    if (!source.growth) {
        return open_audio_input(source.path);
    }
    audio_input input;
    open_growing_media(input, source);
    choose_audio_stream(input);
    input.expected_seconds = source.expected_seconds;
    return input;
}

void confirm_source_whole(audio_input& input)
{
    if (input.growing) {
        input.growing->read_to_end();
    }
}

codec_context_ptr open_decoder(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        throw std::runtime_error(std::string("the audio track is in a format that cannot be decoded (") +
                                 avcodec_get_name(stream.codecpar->codec_id) + ")");
    }
    codec_context_ptr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        throw std::runtime_error("out of memory");
    }
    check(avcodec_parameters_to_context(decoder.get(), stream.codecpar), "preparing the audio decoder");
    decoder->pkt_timebase = stream.time_base;
    check(avcodec_open2(decoder.get(), codec, nullptr), "opening the audio decoder");
    return decoder;
}

bool read_audio_packet(audio_input& input, AVPacket& packet)
{
    for (;;) {
        const int result = av_read_frame(input.format.get(), &packet);
        if (result == AVERROR_EOF) {
            return false;
        }
        if (result < 0) {
            if (ends_in_trailing_data(input)) {
                return false;
            }
            throw std::runtime_error(read_failure(input, result));
        }
        if (packet.stream_index == input.stream->index) {
            if (packet.pos >= 0) {
                input.audio_end = std::max(input.audio_end, packet.pos + packet.size);
            }
            if (packet.pts != AV_NOPTS_VALUE) {
                input.audio_end_time = packet.pts + std::max<std::int64_t>(packet.duration, 0);
            }
            return true;
        }
        av_packet_unref(&packet);
    }
}

}  // namespace audio
