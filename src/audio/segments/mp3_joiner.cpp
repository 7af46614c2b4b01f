#include "audio/segments/mp3_joiner.hpp"

#include "audio/segments/mp3_frames.hpp"

#include <utility>

namespace audio {

namespace {

class mp3_joiner final : public segment_joiner {
public:
    encoder_packet_step follow_segment_encoder() const override
    {
        // Every frame passes through, kept or not: a kept frame's data may
        // begin in the reservoir of the frames before it.
        return [unpacker = mp3_unpacker{}](AVPacket& packet) mutable {
            if (packet.size > 0) {
                unpack_mp3_frame(unpacker, packet);
            }
        };
    }

    void join_packet(packet_ptr packet, std::vector<packet_ptr>& ready) override
    {
        pack_mp3_frame(packer_, std::move(packet), ready);
    }

    void finish(audio_output& /*output*/, std::vector<packet_ptr>& ready) override
    {
        finish_mp3_frames(packer_, ready);
    }

private:
    mp3_packer packer_;
};

}  // namespace

std::unique_ptr<segment_joiner> make_mp3_joiner(const AVCodecContext& /*encoder*/)
{
    return std::make_unique<mp3_joiner>();
}

}  // namespace audio
