#include "audio/segments/segment_encoding.hpp"

#include "audio/encoder_packets.hpp"
#include "audio/frame_cutter.hpp"
#include "audio/sample_conversion.hpp"
#include "audio/segments/flac_joiner.hpp"
#include "audio/segments/joiner_as_is.hpp"
#include "audio/segments/joining_failed.hpp"
#include "audio/segments/mp3_joiner.hpp"
#include "audio/segments/segment_joiner.hpp"
#include "audio/transcode.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace audio {

namespace {

constexpr int most_encoders = 8;

// The codecs whose segments can be joined: how many frames each segment's
// encoder sees before and after its own, and the joiner that makes their
// packets one stream (segment_joiner.hpp). Codecs not listed stay on one
// encoder, because a seam in them cannot be made sound:
// - Vorbis: block sizes vary with the signal, so two encoders' block grids
//   and granule positions do not meet at a seam.
// - AAC (FFmpeg's encoder): its rate control and psychoacoustic model keep
//   state over the whole stream, so a fresh encoder stays audibly different
//   from one that ran from the start for tens of seconds, warm-up or not.
struct joinable_codec {
    AVCodecID codec;
    int warm_up_frames;
    int tail_frames;
    int lowest_sample_rate;  // below it, one encoder
    joiner_maker make_joiner;
};

constexpr joinable_codec joinable_codecs[] = {
    // LAME's psychoacoustic state reaches back a few frames; a frame's data
    // may begin in the frames before it, so the frames are laid out anew
    // (mp3_frames.hpp). At 24 kHz and below (MPEG-2 and 2.5 frames, held to
    // 160 kb/s) a fresh encoder was seen to quantize some loud bursts
    // otherwise than one that ran from the start, even after 128 frames of
    // warm-up, so those rates stay on one encoder, where the file is the
    // same whatever the number of cores.
    {AV_CODEC_ID_MP3, 32, 4, 32000, make_mp3_joiner},
    // Each frame depends only on its own and its neighbours' samples (the
    // transform overlaps one frame each way): joined, the output is the one
    // encoder's, bit for bit.
    {AV_CODEC_ID_WMAV2, 4, 2, 0, make_joiner_as_is},
    // Frames are independent and lossless: only their numbers and the stream
    // info need putting right.
    {AV_CODEC_ID_FLAC, 0, 0, 0, make_flac_joiner},
};

const joinable_codec* joinable_codec_for(AVCodecID codec)
{
    for (const joinable_codec& row : joinable_codecs) {
        if (row.codec == codec) {
            return &row;
        }
    }
    return nullptr;
}

double container_seconds(const audio_input& source)
{
    if (source.format->duration != AV_NOPTS_VALUE && source.format->duration > 0) {
        return static_cast<double>(source.format->duration) / AV_TIME_BASE;
    }
    const AVStream& stream = *source.stream;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    }
    return 0;
}

// How long the source is likely to be. A source still being written often
// shows no length (MPEG-TS, Ogg, an MP3 without a Xing header, a WAV whose
// header was written before its size was known) or only its first part's (a
// fragmented MP4): its writer's figure counts too. Either may be wrong; that
// only decides whether segments are used, since they are cut as the audio
// comes, to its real end, whatever its length.
double source_seconds(const audio_input& source)
{
    return std::max(container_seconds(source), source.expected_seconds);
}

int available_encoders(const segment_settings& settings)
{
    if (settings.encoders > 0) {
        return settings.encoders;
    }
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, most_encoders);
}

// One segment's work: the frames its encoder gets and which of the packets
// it makes belong in the output (by their timestamps plus the encoder's delay,
// in samples).
struct segment_job {
    std::size_t index = 0;
    frame_queue::batch frames;
    std::int64_t keep_from = std::numeric_limits<std::int64_t>::min();
    std::int64_t keep_until = std::numeric_limits<std::int64_t>::max();
    std::int64_t feed_end_frame = 0;  // frames before this one go to this segment
};

// Segments ready for an encoder. Holds at most `capacity`, so that decoding
// runs only a little ahead of the encoders.
struct job_queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<segment_job> jobs;
    std::size_t capacity = 1;
    bool finished = false;
    bool abandoned = false;
};

bool give_job(job_queue& queue, segment_job job)
{
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return queue.abandoned || queue.jobs.size() < queue.capacity; });
    if (queue.abandoned) {
        return false;
    }
    queue.jobs.push_back(std::move(job));
    lock.unlock();
    queue.changed.notify_all();
    return true;
}

bool take_job(job_queue& queue, segment_job& job)
{
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return queue.abandoned || queue.finished || !queue.jobs.empty(); });
    if (queue.abandoned || queue.jobs.empty()) {
        return false;
    }
    job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    lock.unlock();
    queue.changed.notify_all();
    return true;
}

void close_jobs(job_queue& queue, bool abandon)
{
    {
        const std::lock_guard lock(queue.mutex);
        queue.finished = true;
        queue.abandoned = queue.abandoned || abandon;
    }
    queue.changed.notify_all();
}

// The one muxer, written by the segments' threads in segment order. The
// first failure stops everyone.
struct ordered_output {
    ordered_output(audio_output& sink, AVRational time_base, segment_joiner& codec_joiner)
        : output(sink), encoder_time_base(time_base), joiner(codec_joiner)
    {
    }

    audio_output& output;
    AVRational encoder_time_base;
    segment_joiner& joiner;
    segment_settings::failure failure_for_tests = segment_settings::failure::none;

    std::mutex mutex;
    std::condition_variable turn;
    std::size_t next_segment = 0;
    std::exception_ptr failure;
    // Set with `failure`, read without the lock: an encoder stops between
    // two frames, rather than finishing a segment nobody will write.
    std::atomic<bool> stopped = false;
};

void record_failure(ordered_output& state, std::exception_ptr failure)
{
    {
        const std::lock_guard lock(state.mutex);
        if (!state.failure) {
            state.failure = std::move(failure);
        }
        state.stopped = true;
    }
    state.turn.notify_all();
}

void write_encoded(ordered_output& state, AVPacket& packet)
{
    av_packet_rescale_ts(&packet, state.encoder_time_base, state.output.stream->time_base);
    write_packet(state.output, packet);
}

void fail_for_tests(segment_settings::failure failure)
{
    if (failure == segment_settings::failure::cannot_join) {
        throw joining_failed("the segments cannot be joined (test)");
    }
    if (failure == segment_settings::failure::cannot_write) {
        throw std::runtime_error("cannot write the destination (test)");
    }
}

// Waits for the segments before `job` to be written, then writes its packets.
void write_in_order(ordered_output& state, const segment_job& job, std::vector<packet_ptr>& packets)
{
    std::unique_lock lock(state.mutex);
    state.turn.wait(lock, [&] { return state.failure || state.next_segment == job.index; });
    if (state.failure) {
        return;
    }
    if (job.index == 1) {
        fail_for_tests(state.failure_for_tests);
    }
    std::vector<packet_ptr> ready;
    for (packet_ptr& packet : packets) {
        state.joiner.join_packet(std::move(packet), ready);
    }
    for (const packet_ptr& packet : ready) {
        write_encoded(state, *packet);
    }
    ++state.next_segment;
    lock.unlock();
    state.turn.notify_all();
}

// Encodes one segment with a fresh encoder and keeps the packets it owns.
std::vector<packet_ptr> encode_segment(segment_job& job, const encoder_opener& open_encoder_again,
                                       const segment_joiner& joiner, const std::atomic<bool>& stopped)
{
    const codec_context_ptr encoder = open_encoder_again();
    const segment_joiner::encoder_packet_step follow_packet = joiner.follow_segment_encoder();
    const std::int64_t delay = encoder->initial_padding;
    std::vector<packet_ptr> kept;
    const auto keep_owned = [&](AVPacket& packet) {
        follow_packet(packet);
        const std::int64_t at = packet.pts + delay;
        // Packets without data only carry news for the muxer about the
        // encoder's own stream (FLAC's stream info), put right later.
        if (packet.size > 0 && at >= job.keep_from && at < job.keep_until) {
            kept.push_back(make_packet());
            av_packet_move_ref(kept.back().get(), &packet);
        }
    };
    const packet_ptr packet = make_packet();
    for (frame_ptr& frame : job.frames) {
        if (stopped.load(std::memory_order_relaxed)) {
            return {};
        }
        encode_frame(*encoder, frame.get(), *packet, keep_owned);
        frame.reset();
    }
    job.frames.clear();
    encode_frame(*encoder, nullptr, *packet, keep_owned);
    return kept;
}

void run_segment_encoder(job_queue& queue, ordered_output& state, const encoder_opener& open_encoder_again)
{
    try {
        segment_job job;
        while (take_job(queue, job)) {
            std::vector<packet_ptr> packets = encode_segment(job, open_encoder_again, state.joiner, state.stopped);
            write_in_order(state, job, packets);
            {
                const std::lock_guard lock(state.mutex);
                if (state.failure) {
                    break;
                }
            }
        }
    } catch (...) {
        record_failure(state, std::current_exception());
    }
    // Nothing more will be taken from here: a decoder waiting to hand over
    // must not wait for this thread.
    {
        const std::lock_guard lock(state.mutex);
        if (!state.failure) {
            return;
        }
    }
    close_jobs(queue, true);
}

// Cuts the stream of frames into overlapping segments as it is decoded.
struct segment_cutter {
    segment_cutter(const segment_plan& cut_plan, int frame_samples) : plan(cut_plan), frame_size(frame_samples) {}

    const segment_plan& plan;
    int frame_size = 0;
    std::int64_t next_frame = 0;
    std::size_t next_segment = 0;
    std::deque<segment_job> open;       // being filled, oldest first (at most two)
    std::optional<segment_job> filled;  // complete, held until it is known not to be the last
};

void open_segment(segment_cutter& segments)
{
    segment_job job;
    job.index = segments.next_segment++;
    const auto start = static_cast<std::int64_t>(job.index) * segments.plan.segment_frames;
    if (job.index > 0) {
        job.keep_from = start * segments.frame_size;
    }
    job.keep_until = (start + segments.plan.segment_frames) * segments.frame_size;
    job.feed_end_frame = start + segments.plan.segment_frames + segments.plan.tail_frames;
    segments.open.push_back(std::move(job));
}

// Adds one frame to the segments that take it; false when the encoders gave up.
bool cut_frame_into_segments(segment_cutter& segments, job_queue& queue, const AVFrame& frame)
{
    if (segments.filled && !give_job(queue, std::move(*std::exchange(segments.filled, std::nullopt)))) {
        return false;
    }
    const std::int64_t index = segments.next_frame++;
    const auto next_start = static_cast<std::int64_t>(segments.next_segment) * segments.plan.segment_frames;
    if (index == next_start - segments.plan.warm_up_frames) {
        open_segment(segments);
    }
    for (segment_job& job : segments.open) {
        frame_ptr copy(av_frame_clone(&frame));
        if (!copy) {
            throw std::runtime_error("out of memory");
        }
        job.frames.push_back(std::move(copy));
    }
    if (segments.open.front().feed_end_frame == index + 1) {
        segments.filled = std::move(segments.open.front());
        segments.open.pop_front();
    }
    return true;
}

// At the end of the audio: the last segment that owns frames keeps every
// packet its encoder makes; segments that got only warm-up frames go.
bool hand_over_last_segments(segment_cutter& segments, job_queue& queue)
{
    std::vector<segment_job> rest;
    if (segments.filled) {
        rest.push_back(std::move(*segments.filled));
    }
    for (segment_job& job : segments.open) {
        const auto start = static_cast<std::int64_t>(job.index) * segments.plan.segment_frames;
        if (start < segments.next_frame) {
            rest.push_back(std::move(job));
        }
    }
    if (rest.empty()) {
        return true;
    }
    rest.back().keep_until = std::numeric_limits<std::int64_t>::max();
    for (segment_job& job : rest) {
        if (!give_job(queue, std::move(job))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::int64_t frames_per_segment(const segment_settings& settings, int rate, int frame_size)
{
    const double frames = std::round(settings.segment_seconds * rate / frame_size);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(frames));
}

std::optional<segment_plan> plan_segments(const segment_settings& settings, const AVCodecContext& encoder,
                                          const audio_input& source)
{
    const joinable_codec* codec = joinable_codec_for(encoder.codec_id);
    const int encoders = available_encoders(settings);
    const double seconds = source_seconds(source);
    if (codec == nullptr || encoder.sample_rate < codec->lowest_sample_rate || encoders < 2 ||
        encoder.frame_size <= 0 || seconds <= 0 || seconds < settings.min_source_seconds) {
        return std::nullopt;
    }
    segment_plan plan;
    plan.encoders = encoders;
    plan.segment_frames = frames_per_segment(settings, encoder.sample_rate, encoder.frame_size);
    // A segment's warm-up and tail lie within its neighbours.
    plan.warm_up_frames = static_cast<int>(std::min<std::int64_t>(codec->warm_up_frames, plan.segment_frames - 1));
    plan.tail_frames = static_cast<int>(std::min<std::int64_t>(codec->tail_frames, plan.segment_frames - 1));
    plan.make_joiner = codec->make_joiner;
    plan.failure_for_tests = settings.failure_for_tests;
    return plan;
}

void transcode_audio_in_segments(audio_input& input, AVCodecContext& decoder, const AVCodecContext& encoder,
                                 const encoder_opener& open_encoder_again, const segment_plan& plan,
                                 audio_output& output)
{
    resampler convert_state;
    convert_state.output = shape_of(encoder);
    frame_cutter cutter = make_frame_cutter(encoder);

    const std::unique_ptr<segment_joiner> joiner = plan.make_joiner(encoder);

    job_queue queue;
    ordered_output state(output, encoder.time_base, *joiner);
    state.failure_for_tests = plan.failure_for_tests;

    std::vector<std::thread> encoders;
    {
        // Joins the encoders' threads on every way out, releasing them
        // first; when the audio did not reach its end, nobody waits for the
        // rest of it.
        struct encoder_threads_guard {
            job_queue& queue;
            ordered_output& state;
            std::vector<std::thread>& threads;
            bool abandon = true;
            ~encoder_threads_guard()
            {
                if (abandon) {
                    record_failure(state, std::make_exception_ptr(std::runtime_error("encoding stopped")));
                }
                close_jobs(queue, abandon);
                for (std::thread& thread : threads) {
                    thread.join();
                }
            }
        } threads_guard{queue, state, encoders};

        for (int i = 0; i < plan.encoders; ++i) {
            encoders.emplace_back(run_segment_encoder, std::ref(queue), std::ref(state), std::cref(open_encoder_again));
        }

        segment_cutter segments(plan, cutter.frame_size);
        open_segment(segments);
        bool going = true;
        try {
            decode_into_frames(input, decoder, convert_state, cutter, [&](frame_queue::batch frames) {
                for (const frame_ptr& frame : frames) {
                    joiner->see_source_frame(*frame);
                    if (!cut_frame_into_segments(segments, queue, *frame)) {
                        going = false;
                        return false;
                    }
                }
                return true;
            });
            if (going) {
                hand_over_last_segments(segments, queue);
                threads_guard.abandon = false;
            }
        } catch (...) {
            record_failure(state, std::current_exception());
        }
    }
    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    std::vector<packet_ptr> rest;
    joiner->finish(output, rest);
    for (const packet_ptr& packet : rest) {
        write_encoded(state, *packet);
    }
}

}  // namespace audio
