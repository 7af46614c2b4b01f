#include "audio/segments/flac_joiner.hpp"

#include "audio/segments/flac_stream.hpp"

#include <utility>

namespace audio {

namespace {

class flac_joiner final : public segment_joiner {
public:
    explicit flac_joiner(const AVCodecContext& encoder)
        : first_stream_info_(encoder.extradata), stream_totals_(start_flac_totals(encoder.bits_per_raw_sample))
    {
    }

    // The MD5 is of the audio as the encoders get it, which only the
    // decoding side sees whole and in order.
    void see_source_frame(const AVFrame& frame) override { add_flac_samples(stream_totals_, frame); }

    void join_packet(packet_ptr packet, std::vector<packet_ptr>& ready) override
    {
        renumber_flac_frame(*packet, stream_totals_.frames);
        add_flac_frame(stream_totals_, packet->size, static_cast<int>(packet->duration));
        ready.push_back(std::move(packet));
    }

    void finish(audio_output& output, std::vector<packet_ptr>& /*ready*/) override
    {
        write_flac_stream_info(output, first_stream_info_, stream_totals_);
    }

private:
    const std::uint8_t* first_stream_info_;  // the first encoder's, owned by it
    flac_totals stream_totals_;
};

}  // namespace

std::unique_ptr<segment_joiner> make_flac_joiner(const AVCodecContext& encoder)
{
    return std::make_unique<flac_joiner>(encoder);
}

}  // namespace audio
