/*
 * Passes each packet on at once and unchanged. Nothing is held back or counted, so there is
 * nothing to add when the stream finishes.
 */
#include "audio/segments/joiner_as_is.hpp"

#include <utility>

namespace audio {

namespace {

class joiner_as_is final : public segment_joiner {
public:
    void join_packet(packet_ptr packet, std::vector<packet_ptr>& ready) override
    {
        ready.push_back(std::move(packet));
    }

    void finish(audio_output& /*output*/, std::vector<packet_ptr>& /*ready*/) override {}
};

}  // namespace

std::unique_ptr<segment_joiner> make_joiner_as_is(const AVCodecContext& /*encoder*/)
{
    return std::make_unique<joiner_as_is>();
}

}  // namespace audio
