/*
 * Decodes a source and two encodings of it side by side and compares their errors around each seam
 * and overall. measure_seams first has best_shift find how far each output lies from the source,
 * then opens fresh readers, skips each to the same source sample and walks all three in blocks.
 * Error energy goes into whole-file totals and into one slot per seam, and decibels turns the
 * ratios into the results. sample_reader supplies the audio as a forward-only stream, so a second
 * pass over a file needs a new reader.
 */
#include "seam_measure.hpp"

#include "audio/ffmpeg_handles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Decodes a file's best audio track into interleaved floats, on demand.
class sample_reader {
public:
    explicit sample_reader(const std::filesystem::path& file) : name_(file.string())
    {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, name_.c_str(), nullptr, nullptr) < 0) {
            throw std::runtime_error("cannot open " + name_);
        }
        // Ownership passes to the member before the next check, so a throw from this constructor
        // still closes the file.
        format_.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) {
            throw std::runtime_error("no stream information in " + name_);
        }
        stream_ = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ < 0) {
            throw std::runtime_error("no audio track in " + name_);
        }
        const AVStream& stream = *raw->streams[stream_];
        const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
        decoder_.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoder_.get(), stream.codecpar);
        decoder_->pkt_timebase = stream.time_base;
        if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
            throw std::runtime_error("cannot decode " + name_);
        }
        channels_ = decoder_->ch_layout.nb_channels;
        rate_ = decoder_->sample_rate;
    }

    int channels() const { return channels_; }
    int rate() const { return rate_; }

    // Appends up to `samples` samples per channel to `out`; fewer at the end.
    std::int64_t read(std::vector<float>& out, std::int64_t samples)
    {
        // Copies from buffered_ and refills it when used up. offset_ counts floats while `got` and
        // `take` count samples per channel, so offset_ always moves by whole multiples of the
        // channel count.
        std::int64_t got = 0;
        while (got < samples) {
            if (offset_ == buffered_.size() && !decode_more()) {
                break;
            }
            const auto available = static_cast<std::int64_t>((buffered_.size() - offset_) / unsigned_channels());
            const std::int64_t take = std::min(available, samples - got);
            const auto values = static_cast<std::size_t>(take) * unsigned_channels();
            out.insert(out.end(), buffered_.begin() + static_cast<std::ptrdiff_t>(offset_),
                       buffered_.begin() + static_cast<std::ptrdiff_t>(offset_ + values));
            offset_ += values;
            got += take;
        }
        return got;
    }

private:
    std::size_t unsigned_channels() const { return static_cast<std::size_t>(channels_); }

    // Refills buffered_ with the next frame that yields samples; false means the stream is
    // finished. The decoder is asked for a pending frame before it is given another packet, so one
    // packet may serve several calls.
    bool decode_more()
    {
        buffered_.clear();
        offset_ = 0;
        while (buffered_.empty()) {
            if (receive()) {
                continue;
            }
            // ended_ is set once the null packet has been sent, and it is tested after receive()
            // has failed. Frames the decoder held back are therefore delivered before the end is
            // reported.
            if (ended_) {
                return false;
            }
            const audio::packet_ptr packet = audio::make_packet();
            int read = 0;
            // Packets of other streams are dropped here. The loop leaves either with a packet of
            // the chosen stream or with a negative `read` at the end.
            while ((read = av_read_frame(format_.get(), packet.get())) >= 0 && packet->stream_index != stream_) {
                av_packet_unref(packet.get());
            }
            avcodec_send_packet(decoder_.get(), read >= 0 ? packet.get() : nullptr);
            ended_ = read < 0;
        }
        return true;
    }

    // Converts the next decoded frame, if any, into buffered_.
    bool receive()
    {
        if (avcodec_receive_frame(decoder_.get(), frame_.get()) < 0) {
            return false;
        }
        // Built on the first frame, whose sample format and layout are known by then, and kept for
        // the rest. The output is packed float, matching the interleaving that read() relies on.
        if (!converter_) {
            AVChannelLayout layout{};
            av_channel_layout_default(&layout, channels_);
            SwrContext* raw = nullptr;
            swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, rate_, &frame_->ch_layout,
                                static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
            converter_.reset(raw);
            if (swr_init(raw) < 0) {
                throw std::runtime_error("cannot convert the samples of " + name_);
            }
        }
        const auto values = static_cast<std::size_t>(frame_->nb_samples) * unsigned_channels();
        buffered_.resize(values);
        auto* out = reinterpret_cast<uint8_t*>(buffered_.data());
        const int converted = swr_convert(converter_.get(), &out, frame_->nb_samples,
                                          const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        // Trims the buffer to what was converted. A failed conversion counts as 0 samples, leaving
        // the buffer empty, so decode_more goes on to the next frame.
        buffered_.resize(static_cast<std::size_t>(std::max(converted, 0)) * unsigned_channels());
        av_frame_unref(frame_.get());
        return true;
    }

    std::string name_;
    audio::input_context_ptr format_;
    audio::codec_context_ptr decoder_;
    audio::resampler_ptr converter_;
    audio::frame_ptr frame_ = audio::make_frame();
    int stream_ = -1;
    int channels_ = 0;
    int rate_ = 0;
    bool ended_ = false;
    std::vector<float> buffered_;
    // Index of the first float in buffered_ not yet handed out; equal to its size when a refill is
    // due.
    std::size_t offset_ = 0;
};

constexpr std::int64_t largest_shift = 2600;  // more than any encoder's delay here

// The shift of `output` against `source` that leaves the least difference
// over a short stretch near the start.
std::int64_t best_shift(const std::filesystem::path& source, const std::filesystem::path& output)
{
    sample_reader source_reader(source);
    sample_reader output_reader(output);
    const std::int64_t channels = source_reader.channels();
    std::vector<float> original;
    std::vector<float> encoded;
    // Starting this far in keeps start + shift at 0 or above, even for the most negative shift.
    const std::int64_t start = largest_shift;
    // A quarter of a second, capped at 12000 samples: 11025 at 44100 Hz, 12000 at 96000 Hz.
    const std::int64_t length = std::min<std::int64_t>(source_reader.rate() / 4, 12000);
    source_reader.read(original, start + length);
    output_reader.read(encoded, 2 * largest_shift + start + length);
    std::int64_t best = 0;
    double least = std::numeric_limits<double>::max();
    for (std::int64_t shift = -largest_shift; shift <= largest_shift; ++shift) {
        double energy = 0;
        for (std::int64_t i = start * channels; i < (start + length) * channels; ++i) {
            const std::int64_t at = i + shift * channels;
            // Past the end of a short output, silence is compared instead.
            const double out = at >= 0 && at < static_cast<std::int64_t>(encoded.size())
                                   ? encoded[static_cast<std::size_t>(at)]
                                   : 0.0;
            const double difference = out - original[static_cast<std::size_t>(i)];
            energy += difference * difference;
        }
        // With equal energies the first shift tried, the most negative one, is kept.
        if (energy < least) {
            least = energy;
            best = shift;
        }
    }
    return best;
}

// Ratio of two energies in decibels, hence the factor 10: twice the energy is about 3 dB. The
// equality test comes first so that two zero energies give 0 dB rather than infinity.
double decibels(double numerator, double denominator)
{
    if (numerator == denominator) {
        return 0;
    }
    if (denominator <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    if (numerator <= 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(numerator / denominator);
}

// Reads `reader` from the source's sample 0 on, given its shift.
void skip_to_source_start(sample_reader& reader, std::int64_t shift, std::vector<float>& scratch)
{
    if (shift > 0) {
        scratch.clear();
        reader.read(scratch, shift);
    }
}

}  // namespace

seam_measurement measure_seams(const std::filesystem::path& source, const std::filesystem::path& one_encoder,
                               const std::filesystem::path& parallel, std::int64_t segment_samples,
                               double window_seconds)
{
    seam_measurement result;
    result.one_encoder_shift = best_shift(source, one_encoder);
    result.parallel_shift = best_shift(source, parallel);

    sample_reader original(source);
    sample_reader one(one_encoder);
    sample_reader split(parallel);
    // Blocks are compared value by value below, which makes sense only with the same rate and
    // channel count.
    if (one.rate() != original.rate() || split.rate() != original.rate() || one.channels() != original.channels() ||
        split.channels() != original.channels()) {
        throw std::runtime_error("the outputs do not have the source's rate and channels");
    }
    const std::int64_t channels = original.channels();
    // Half the window in samples per channel: 0.05 s at 48000 Hz gives 1200.
    const std::int64_t half_window = std::llround(window_seconds * original.rate() / 2);

    // Where the outputs start before the source (negative shifts), the
    // source's first samples have no counterpart and are skipped.
    std::vector<float> scratch;
    // Makes both skips below zero or more. With shifts 1105 and -100, `first` is 100: the source
    // skips 100 samples, one output 1205 and the other none, and all three then stand at source
    // sample 100.
    const std::int64_t first = std::max<std::int64_t>({0, -result.one_encoder_shift, -result.parallel_shift});
    original.read(scratch, first);
    skip_to_source_start(one, result.one_encoder_shift + first, scratch);
    skip_to_source_start(split, result.parallel_shift + first, scratch);

    std::vector<double> seam_one;
    std::vector<double> seam_split;
    double signal = 0;
    double whole_one = 0;
    double whole_split = 0;
    std::int64_t position = first;
    const std::int64_t block = 8192;
    std::vector<float> a;
    std::vector<float> b;
    std::vector<float> c;
    for (;;) {
        a.clear();
        b.clear();
        c.clear();
        // All three reads run each time, and the shortest sets n. A reader returns less than a
        // full block only at its end, so the next round gets 0 from it and stops before misaligned
        // blocks could be compared.
        const std::int64_t n = std::min({original.read(a, block), one.read(b, block), split.read(c, block)});
        if (n <= 0) {
            break;
        }
        for (std::int64_t i = 0; i < n; ++i, ++position) {
            double error_one = 0;
            double error_split = 0;
            for (std::int64_t ch = 0; ch < channels; ++ch) {
                const auto at = static_cast<std::size_t>(i * channels + ch);
                signal += double{a[at]} * a[at];
                error_one += (double{b[at]} - a[at]) * (double{b[at]} - a[at]);
                error_split += (double{c[at]} - a[at]) * (double{c[at]} - a[at]);
            }
            whole_one += error_one;
            whole_split += error_split;
            // Adding half_window makes the division switch to a seam where its window opens. With
            // segments of 480000 and a half window of 1200, position 478800 already gives seam 1.
            // The upper bound below ends that window at 481200, exclusive.
            const std::int64_t seam = (position + half_window) / segment_samples;
            if (seam >= 1 && position >= seam * segment_samples - half_window &&
                position < seam * segment_samples + half_window) {
                const auto index = static_cast<std::size_t>(seam - 1);
                // Both vectors grow together, so one index is valid in either. Seam 1 is stored at
                // index 0.
                if (seam_one.size() <= index) {
                    seam_one.resize(index + 1, 0.0);
                    seam_split.resize(index + 1, 0.0);
                }
                seam_one[index] += error_one;
                seam_split[index] += error_split;
            }
        }
    }
    // Seams whose window the audio does not cover in full are not counted.
    const std::int64_t complete_seams = (position - half_window) / segment_samples;
    result.seams = std::min<std::int64_t>(complete_seams, static_cast<std::int64_t>(seam_one.size()));
    // Any finite ratio replaces this start value; without seams it stays. On a tie the earlier
    // seam is kept.
    result.worst_seam_db = -std::numeric_limits<double>::infinity();
    for (std::int64_t k = 0; k < result.seams; ++k) {
        const auto index = static_cast<std::size_t>(k);
        // The parallel output is the numerator, so a positive value means it has more error than
        // the single encoder at this seam.
        const double difference = decibels(seam_split[index], seam_one[index]);
        if (difference > result.worst_seam_db) {
            result.worst_seam_db = difference;
            result.worst_seam_at = (k + 1) * segment_samples;
        }
    }
    result.whole_file_db = decibels(whole_split, whole_one);
    result.one_encoder_snr_db = decibels(signal, whole_one);

    // Counts each output from its first decoded sample with new readers, because the ones above
    // skipped their start and may have stopped before the end.
    for (auto [file, samples] : {std::pair{&one_encoder, &result.one_encoder_samples},
                                 std::pair{&parallel, &result.parallel_samples}}) {
        sample_reader reader(*file);
        std::int64_t got = 0;
        while ((got = reader.read(scratch, block)) > 0) {
            *samples += got;
            scratch.clear();
        }
    }
    return result;
}

std::vector<float> decode_whole(const std::filesystem::path& file, int* channels, int* rate)
{
    sample_reader reader(file);
    if (channels != nullptr) {
        *channels = reader.channels();
    }
    if (rate != nullptr) {
        *rate = reader.rate();
    }
    std::vector<float> samples;
    // read() appends, so the loop needs no body; it ends when a call adds nothing.
    while (reader.read(samples, 1 << 16) > 0) {
    }
    return samples;
}
