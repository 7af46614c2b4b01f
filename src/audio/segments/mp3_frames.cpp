#include "audio/segments/mp3_frames.hpp"

#include "audio/ffmpeg_error.hpp"
#include "audio/segments/joining_failed.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace audio {

namespace {

constexpr std::size_t header_bytes = 4;
constexpr std::size_t kept_history = 1024;  // more than the farthest back-reference (511)

// kbit/s by bit rate index, for MPEG-1 and for MPEG-2 and 2.5 Layer III.
constexpr std::array<int, 15> mpeg1_rates{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> mpeg2_rates{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> mpeg1_sample_rates{44100, 48000, 32000};

[[noreturn]] void throw_unreadable()
{
    throw joining_failed("the MP3 encoder wrote a frame that cannot be joined");
}

// What the four header bytes say about a frame's layout.
struct frame_layout {
    bool mpeg1 = true;
    int channels = 2;
    int bitrate_index = 0;
    int sample_rate = 0;
    int padding = 0;
    std::size_t side_bytes = 0;
    std::size_t farthest_back = 0;  // largest reservoir reference the format allows

    std::size_t frame_bytes() const
    {
        const int kbits = (mpeg1 ? mpeg1_rates : mpeg2_rates)[static_cast<std::size_t>(bitrate_index)];
        const int factor = mpeg1 ? 144000 : 72000;
        return static_cast<std::size_t>(factor * kbits / sample_rate + padding);
    }
    std::size_t data_bytes() const { return frame_bytes() - header_bytes - side_bytes; }
};

frame_layout read_layout(const std::uint8_t* data, std::size_t size)
{
    if (size < header_bytes || data[0] != 0xFF || (data[1] & 0xE0U) != 0xE0U) {
        throw_unreadable();
    }
    const unsigned version = (data[1] >> 3U) & 3U;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
    const unsigned layer = (data[1] >> 1U) & 3U;    // 1: Layer III
    const bool has_checksum = (data[1] & 1U) == 0;  // never written by the encoder as set up here
    const unsigned rate_index = (data[2] >> 2U) & 3U;
    frame_layout layout;
    layout.bitrate_index = data[2] >> 4U;
    if (version == 1 || layer != 1 || has_checksum || rate_index == 3 || layout.bitrate_index == 0 ||
        layout.bitrate_index == 15) {
        throw_unreadable();
    }
    layout.mpeg1 = version == 3;
    const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
    layout.sample_rate = mpeg1_sample_rates[rate_index] / divisor;
    layout.padding = (data[2] >> 1U) & 1U;
    layout.channels = (data[3] >> 6U) == 3 ? 1 : 2;
    layout.side_bytes = layout.mpeg1 ? (layout.channels == 1 ? 17 : 32) : (layout.channels == 1 ? 9 : 17);
    layout.farthest_back = layout.mpeg1 ? 511 : 255;
    if (size < header_bytes + layout.side_bytes) {
        throw_unreadable();
    }
    return layout;
}

// Reads bits from the side information, most significant first.
struct bit_reader {
    const std::uint8_t* data;
    std::size_t position = 0;

    unsigned read(unsigned count)
    {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++position) {
            value = (value << 1U) | ((static_cast<unsigned>(data[position / 8]) >> (7U - position % 8U)) & 1U);
        }
        return value;
    }
    void skip(std::size_t count) { position += count; }
};

struct side_information {
    std::size_t data_begin = 0;  // bytes back from the frame's data area where its data starts
    std::size_t data_bytes = 0;  // bytes of the frame's own data
};

side_information read_side_information(const frame_layout& layout, const std::uint8_t* side)
{
    bit_reader bits{side};
    side_information info;
    info.data_begin = bits.read(layout.mpeg1 ? 9 : 8);
    const int granules = layout.mpeg1 ? 2 : 1;
    if (layout.mpeg1) {
        bits.skip(layout.channels == 1 ? 5 : 3);                       // private bits
        bits.skip(4 * static_cast<std::size_t>(layout.channels));      // scale factor selection
    } else {
        bits.skip(layout.channels == 1 ? 1 : 2);                       // private bits
    }
    // After part2_3_length (12 bits) each granule's channel has big_values
    // (9), global_gain (8), scalefac_compress (4; 9 in MPEG-2 and 2.5), the
    // window switching flag and its 22 bits of block fields, preflag (1;
    // MPEG-1 only), scalefac_scale (1) and count1table_select (1): 47 bits
    // in MPEG-1, 51 in MPEG-2 and 2.5.
    const std::size_t rest_of_channel = layout.mpeg1 ? 9 + 8 + 4 + 1 + 22 + 1 + 1 + 1 : 9 + 8 + 9 + 1 + 22 + 1 + 1;
    std::size_t data_bits = 0;
    for (int granule = 0; granule < granules; ++granule) {
        for (int channel = 0; channel < layout.channels; ++channel) {
            data_bits += bits.read(12);  // part2_3_length
            bits.skip(rest_of_channel);
        }
    }
    info.data_bytes = (data_bits + 7) / 8;
    return info;
}

void write_data_begin(const frame_layout& layout, std::uint8_t* side, std::size_t data_begin)
{
    if (layout.mpeg1) {
        side[0] = static_cast<std::uint8_t>(data_begin >> 1U);
        side[1] = static_cast<std::uint8_t>((side[1] & 0x7FU) | ((data_begin & 1U) << 7U));
    } else {
        side[0] = static_cast<std::uint8_t>(data_begin);
    }
}

void replace_packet_data(AVPacket& packet, const std::vector<std::uint8_t>& bytes)
{
    check(av_packet_make_writable(&packet), "joining the MP3 frames");
    const int difference = static_cast<int>(bytes.size()) - packet.size;
    if (difference > 0) {
        check(av_grow_packet(&packet, difference), "joining the MP3 frames");
    } else if (difference < 0) {
        av_shrink_packet(&packet, static_cast<int>(bytes.size()));
    }
    std::memcpy(packet.data, bytes.data(), bytes.size());
}

// Hands on the oldest frame held: header, side information, data area.
void hand_on_oldest(mp3_packer& packer, std::vector<packet_ptr>& ready)
{
    mp3_packer::pending& oldest = packer.frames.front();
    const frame_layout layout = read_layout(oldest.packet->data, static_cast<std::size_t>(oldest.packet->size));
    std::vector<std::uint8_t> bytes(oldest.packet->data, oldest.packet->data + header_bytes + layout.side_bytes);
    bytes.insert(bytes.end(), oldest.slot.begin(), oldest.slot.end());
    replace_packet_data(*oldest.packet, bytes);
    ready.push_back(std::move(oldest.packet));
    packer.frames.pop_front();
}

}  // namespace

void unpack_mp3_frame(mp3_unpacker& unpacker, AVPacket& packet)
{
    const auto size = static_cast<std::size_t>(packet.size);
    const frame_layout layout = read_layout(packet.data, size);
    if (layout.frame_bytes() != size) {
        throw_unreadable();
    }
    const std::uint8_t* side = packet.data + header_bytes;
    const side_information info = read_side_information(layout, side);
    const std::uint8_t* area = side + layout.side_bytes;
    const std::size_t area_bytes = layout.data_bytes();
    if (info.data_begin > unpacker.recent.size() || info.data_bytes > info.data_begin + area_bytes) {
        throw_unreadable();
    }

    std::vector<std::uint8_t> frame(static_cast<const std::uint8_t*>(packet.data), area);
    const std::size_t from_recent = std::min(info.data_begin, info.data_bytes);
    const auto recent_start = unpacker.recent.end() - static_cast<std::ptrdiff_t>(info.data_begin);
    frame.insert(frame.end(), recent_start, recent_start + static_cast<std::ptrdiff_t>(from_recent));
    frame.insert(frame.end(), area, area + (info.data_bytes - from_recent));

    unpacker.recent.insert(unpacker.recent.end(), area, area + area_bytes);
    if (unpacker.recent.size() > kept_history) {
        unpacker.recent.erase(unpacker.recent.begin(),
                              unpacker.recent.end() - static_cast<std::ptrdiff_t>(kept_history));
    }
    replace_packet_data(packet, frame);
}

void pack_mp3_frame(mp3_packer& packer, packet_ptr packet, std::vector<packet_ptr>& ready)
{
    const auto size = static_cast<std::size_t>(packet->size);
    frame_layout layout = read_layout(packet->data, size);
    const std::size_t prefix = header_bytes + layout.side_bytes;
    const std::size_t data_bytes = size - prefix;
    const std::int64_t slot_start = packer.slots_end;

    // The data starts right after the data before it, or as far back as the
    // format allows; a frame too small to end its data in its own area
    // takes the next bit rate up.
    const std::int64_t start =
        std::max(packer.data_end, slot_start - static_cast<std::int64_t>(layout.farthest_back));
    while (start + static_cast<std::int64_t>(data_bytes) > slot_start + static_cast<std::int64_t>(layout.data_bytes())) {
        if (layout.bitrate_index >= 14) {
            throw_unreadable();
        }
        ++layout.bitrate_index;
        packet->data[2] = static_cast<std::uint8_t>((packet->data[2] & 0x0FU) | (static_cast<unsigned>(layout.bitrate_index) << 4U));
    }
    write_data_begin(layout, packet->data + header_bytes, static_cast<std::size_t>(slot_start - start));

    mp3_packer::pending frame;
    frame.slot.assign(layout.data_bytes(), 0);
    frame.slot_start = slot_start;
    const std::uint8_t* data = packet->data + prefix;
    frame.packet = std::move(packet);
    packer.frames.push_back(std::move(frame));

    // Spread the data over the areas of the frames held, from `start` on.
    std::size_t written = 0;
    for (mp3_packer::pending& held : packer.frames) {
        const std::int64_t area_end = held.slot_start + static_cast<std::int64_t>(held.slot.size());
        const std::int64_t from = std::max(start + static_cast<std::int64_t>(written), held.slot_start);
        if (written == data_bytes || from >= area_end) {
            continue;
        }
        const std::size_t count = std::min(static_cast<std::size_t>(area_end - from), data_bytes - written);
        std::memcpy(held.slot.data() + (from - held.slot_start), data + written, count);
        written += count;
    }
    packer.data_end = start + static_cast<std::int64_t>(data_bytes);
    packer.slots_end = slot_start + static_cast<std::int64_t>(layout.data_bytes());

    // Frames that no later frame's data can reach are complete.
    const std::int64_t earliest_next =
        std::max(packer.data_end, packer.slots_end - static_cast<std::int64_t>(layout.farthest_back));
    while (!packer.frames.empty() &&
           packer.frames.front().slot_start + static_cast<std::int64_t>(packer.frames.front().slot.size()) <=
               earliest_next) {
        hand_on_oldest(packer, ready);
    }
}

void finish_mp3_frames(mp3_packer& packer, std::vector<packet_ptr>& ready)
{
    while (!packer.frames.empty()) {
        hand_on_oldest(packer, ready);
    }
}

}  // namespace audio
