#include "audio/extract_audio.hpp"

#include "audio/audio_encoder.hpp"
#include "audio/audio_input.hpp"
#include "audio/audio_output.hpp"
#include "audio/copy_packets.hpp"
#include "audio/details/file_details.hpp"
#include "audio/ffmpeg_error.hpp"
#include "audio/format_table.hpp"
#include "audio/growing/read_as_finished.hpp"
#include "audio/segments/joining_failed.hpp"
#include "audio/segments/segment_encoding.hpp"
#include "audio/transcode.hpp"
#include "files/pending_file.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>
#include <optional>

namespace audio {

namespace {

// FFmpeg reports through its own log on standard error; the engine reports
// through its exceptions, so only FFmpeg's errors are let through.
void quieten_ffmpeg_log()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

bool can_copy(const format_settings& format, const AVStream& source)
{
    return format.copy_matching_source && source.codecpar->codec_id == codec_of(format);
}

source_audio describe_source(const AVCodecContext& decoder)
{
    source_audio source;
    source.sample_format = decoder.sample_fmt;
    source.sample_rate = decoder.sample_rate;
    source.channels = decoder.ch_layout.nb_channels;
    source.bits_per_raw_sample = decoder.bits_per_raw_sample;
    return source;
}

std::int64_t duration_in_ms(const AVFormatContext& source)
{
    return source.duration == AV_NOPTS_VALUE ? 0 : av_rescale_q(source.duration, AV_TIME_BASE_Q, {1, 1000});
}

extract_options on_one_encoder(extract_options options)
{
    options.segments.encoders = 1;
    return options;
}

// One attempt at the whole conversion, from opening the source to putting
// the finished file in place.
void write_audio_file(const audio_source& input, const std::filesystem::path& output,
                      std::string_view audio_format, const media_details& details, const extract_options& options)
{
    const format_settings& format = settings_for_format(audio_format);
    const container_settings& container = container_for_path(output);

    audio_input source = open_audio_input(input);
    // What a source still being written shows of itself besides the audio,
    // checked against the finished file before the result is kept.
    std::optional<source_extras> seen_growing;
    if (source.growing) {
        seen_growing = extras_of(source, details);
        refuse_what_only_the_end_tells(source, details, *seen_growing);
        // As soon as the download is complete, not only once this reading
        // is: a reading the finished file rejects stops there.
        source.growing->check_once_written([seen = *seen_growing, &details](const std::filesystem::path& whole) {
            check_read_as_finished(seen, whole, details);
        });
    }
    // Declared before the output so that the file is closed before a failed
    // attempt's temporary file is removed.
    files::pending_file destination(output);
    audio_output sink = create_output(container, output);
    const details_to_write extras =
        add_details(sink, container, details_for_output(details, source), duration_in_ms(*source.format));

    if (options.copy_when_possible && can_copy(format, *source.stream)) {
        ensure_container_holds(sink, source.stream->codecpar->codec_id, format.name);
        prepare_copy(source, sink);
        open_output_file(sink, destination.temporary, container, source.format->metadata, extras.tags);
        write_cover(sink, extras.cover);
        copy_audio_packets(source, sink);
    } else {
        ensure_container_holds(sink, codec_of(format), format.name);
        const codec_context_ptr decoder = open_decoder(*source.stream);
        const codec_context_ptr encoder =
            open_encoder(format, describe_source(*decoder), sink.format->oformat->flags);
        check(avcodec_parameters_from_context(sink.stream->codecpar, encoder.get()), "preparing the output");
        sink.stream->time_base = encoder->time_base;
        open_output_file(sink, destination.temporary, container, source.format->metadata, extras.tags);
        write_cover(sink, extras.cover);
        const std::optional<segment_plan> segments = plan_segments(options.segments, *encoder, source);
        if (segments) {
            const int muxer_flags = sink.format->oformat->flags;
            const auto open_encoder_again = [&format, described = describe_source(*decoder), muxer_flags] {
                return open_encoder(format, described, muxer_flags);
            };
            transcode_audio_in_segments(source, *decoder, *encoder, open_encoder_again, *segments, sink);
        } else {
            transcode_audio(source, *decoder, *encoder, sink);
        }
    }
    finish_output_file(sink);
    confirm_source_whole(source);
    if (seen_growing) {
        check_read_as_finished(*seen_growing, source.growing->whole_path(), details);
    }
    files::commit_file(destination);
}

}  // namespace

void extract_audio(const std::filesystem::path& input, const std::filesystem::path& output,
                   std::string_view audio_format, const tag_map& extra_tags)
{
    extract_audio(input, output, audio_format, media_details{extra_tags, {}, {}}, extract_options{});
}

void extract_audio(const std::filesystem::path& input, const std::filesystem::path& output,
                   std::string_view audio_format, const media_details& details, const extract_options& options)
{
    extract_audio(audio_source{input, nullptr}, output, audio_format, details, options);
}

void extract_audio(const audio_source& input, const std::filesystem::path& output, std::string_view audio_format,
                   const media_details& details, const extract_options& options)
{
    quieten_ffmpeg_log();
    try {
        write_audio_file(input, output, audio_format, details, options);
    } catch (const joining_failed&) {
        if (!options.segments.start_again_when_joining_fails) {
            throw;
        }
        // Segments are only a way to be quicker: what they cannot join, one
        // encoder writes from the source's beginning, into a new temporary
        // file (the first attempt's went with its failure). A source still
        // being written is on disk from its first byte, so it is read again.
        write_audio_file(input, output, audio_format, details, on_one_encoder(options));
    }
}

}  // namespace audio
