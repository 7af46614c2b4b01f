// MP3 frames from several encoders laid out as one stream: whatever the
// reservoir held at a seam, every frame's data must reach the decoder intact.

#include "audio/mp3_frames.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t side_bytes = 17;  // MPEG-1 mono

void set_bits(std::uint8_t* bytes, std::size_t first, unsigned count, unsigned value)
{
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t bit = first + i;
        const auto mask = static_cast<std::uint8_t>(0x80U >> (bit % 8));
        if (((value >> (count - 1 - i)) & 1U) != 0) {
            bytes[bit / 8] |= mask;
        } else {
            bytes[bit / 8] &= static_cast<std::uint8_t>(~mask);
        }
    }
}

// A self-contained MPEG-1 Layer III mono frame at 48 kHz and 32 kb/s (75
// bytes of data area) holding `data` as its own data, each byte its index
// plus `seed`.
audio::packet_ptr frame_holding(std::size_t data, std::uint8_t seed)
{
    audio::packet_ptr packet = audio::make_packet();
    av_new_packet(packet.get(), static_cast<int>(4 + side_bytes + data));
    std::memset(packet->data, 0, static_cast<std::size_t>(packet->size));
    packet->data[0] = 0xFF;
    packet->data[1] = 0xFB;
    packet->data[2] = (1U << 4U) | (1U << 2U);
    packet->data[3] = 0xC0;
    // The data's length in bits goes to the first granule (part2_3_length).
    set_bits(packet->data + 4, 18, 12, static_cast<unsigned>(data * 8));
    for (std::size_t i = 0; i < data; ++i) {
        packet->data[4 + side_bytes + i] = static_cast<std::uint8_t>(i + seed);
    }
    return packet;
}

std::vector<std::uint8_t> own_data(const AVPacket& packet)
{
    return {packet.data + 4 + side_bytes, packet.data + packet.size};
}

TEST(mp3_frames, keep_every_frames_data_through_the_joined_layout)
{
    // Small frames fill the reservoir; a frame bigger than its own area and
    // the free space before it must take a higher bit rate.
    const std::vector<std::size_t> sizes{10, 40, 200, 70, 0, 75, 300, 5, 60};
    audio::mp3_packer packer;
    std::vector<audio::packet_ptr> joined;
    std::vector<std::vector<std::uint8_t>> expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        audio::packet_ptr frame = frame_holding(sizes[i], static_cast<std::uint8_t>(i * 7));
        expected.push_back(own_data(*frame));
        audio::pack_mp3_frame(packer, std::move(frame), joined);
    }
    audio::finish_mp3_frames(packer, joined);
    ASSERT_EQ(joined.size(), sizes.size());

    // Read back as a decoder would, following each frame's back-reference.
    audio::mp3_unpacker unpacker;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_NO_THROW(audio::unpack_mp3_frame(unpacker, *joined[i])) << "frame " << i;
        EXPECT_EQ(own_data(*joined[i]), expected[i]) << "frame " << i;
    }
}

}  // namespace
