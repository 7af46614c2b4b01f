// MP3 frames from several encoders laid out as one stream: whatever the
// reservoir held at a seam, every frame's data must reach the decoder intact.

#include "audio/segments/mp3_frames.hpp"
#include "seam_measure.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

std::vector<std::uint8_t> own_data_after(const AVPacket& packet, std::size_t side)
{
    return {packet.data + 4 + side, packet.data + packet.size};
}

std::vector<std::uint8_t> own_data(const AVPacket& packet)
{
    return own_data_after(packet, side_bytes);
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

// Frames of every MPEG version and channel count, built field by field the
// way Layer III lays out its side information, with each granule's data
// length (part2_3_length) known: unpacking must yield exactly those bytes.
// The fields between the lengths are all ones, so a length read from a
// shifted position comes out different.

// Appends fields of the given widths, most significant bit first.
struct bit_writer {
    std::vector<std::uint8_t> bytes;
    std::size_t bits = 0;

    void put(unsigned width, unsigned value)
    {
        for (unsigned i = 0; i < width; ++i, ++bits) {
            if (bits % 8 == 0) {
                bytes.push_back(0);
            }
            if (((value >> (width - 1 - i)) & 1U) != 0) {
                bytes.back() = static_cast<std::uint8_t>(bytes.back() | (0x80U >> (bits % 8)));
            }
        }
    }
    void put_ones(unsigned width) { put(width, (1U << width) - 1); }
};

struct mpeg_version {
    const char* name;
    unsigned version_bits;     // header bits 19-20: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned bitrate_index;    // with the rate below, sets the frame's size
    std::size_t frame_bytes;   // 48 kHz, 128 kb/s; 24 kHz, 80 kb/s; 12 kHz, 40 kb/s
};

struct unpack_case {
    mpeg_version version;
    int channels;
    std::size_t side_bytes;  // as the format gives it for this version and channel count
};

void PrintTo(const unpack_case& row, std::ostream* out)
{
    *out << row.version.name << (row.channels == 1 ? " mono" : " stereo");
}

bool is_mpeg1(const unpack_case& row)
{
    return row.version.version_bits == 3;
}

int granules(const unpack_case& row)
{
    return is_mpeg1(row) ? 2 : 1;
}

// Side information with `lengths` (bits, granule by granule, channel by
// channel) and the data starting `data_begin` bytes before the data area.
std::vector<std::uint8_t> side_information(const unpack_case& row, unsigned data_begin,
                                           const std::vector<unsigned>& lengths)
{
    const bool mpeg1 = is_mpeg1(row);
    bit_writer side;
    side.put(mpeg1 ? 9 : 8, data_begin);                   // main_data_begin
    side.put_ones(mpeg1 ? (row.channels == 1 ? 5 : 3) : static_cast<unsigned>(row.channels));  // private bits
    if (mpeg1) {
        for (int channel = 0; channel < row.channels; ++channel) {
            side.put_ones(4);  // scfsi
        }
    }
    std::size_t next = 0;
    for (int granule = 0; granule < granules(row); ++granule) {
        for (int channel = 0; channel < row.channels; ++channel) {
            side.put(12, lengths.at(next++));  // part2_3_length
            side.put_ones(9);                  // big_values
            side.put_ones(8);                  // global_gain
            side.put_ones(mpeg1 ? 4 : 9);      // scalefac_compress
            side.put(1, 0);                    // window_switching_flag: long blocks
            side.put_ones(5);                  // table_select, three regions
            side.put_ones(5);
            side.put_ones(5);
            side.put_ones(4);                  // region0_count
            side.put_ones(3);                  // region1_count
            if (mpeg1) {
                side.put_ones(1);              // preflag (MPEG-2 and 2.5 have none)
            }
            side.put_ones(1);                  // scalefac_scale
            side.put_ones(1);                  // count1table_select
        }
    }
    EXPECT_EQ(side.bits, row.side_bytes * 8) << "the test's own side information is laid out wrong";
    return side.bytes;
}

// A frame at 48, 24 or 12 kHz (by version) with `side` and a data area
// whose bytes are their position plus `seed`.
audio::packet_ptr frame_with(const unpack_case& row, const std::vector<std::uint8_t>& side, std::uint8_t seed)
{
    audio::packet_ptr packet = audio::make_packet();
    av_new_packet(packet.get(), static_cast<int>(row.version.frame_bytes));
    packet->data[0] = 0xFF;
    packet->data[1] = static_cast<std::uint8_t>(0xE0U | (row.version.version_bits << 3U) | (1U << 1U) | 1U);
    packet->data[2] = static_cast<std::uint8_t>((row.version.bitrate_index << 4U) | (1U << 2U));
    packet->data[3] = row.channels == 1 ? 0xC0 : 0x00;
    std::memcpy(packet->data + 4, side.data(), side.size());
    for (std::size_t i = 4 + side.size(); i < row.version.frame_bytes; ++i) {
        packet->data[i] = static_cast<std::uint8_t>(i - 4 - side.size() + seed);
    }
    return packet;
}

std::size_t bytes_for(const std::vector<unsigned>& lengths)
{
    std::size_t bits = 0;
    for (const unsigned length : lengths) {
        bits += length;
    }
    return (bits + 7) / 8;
}

class unpacked_frame : public testing::TestWithParam<unpack_case> {};

TEST_P(unpacked_frame, holds_the_data_its_side_information_gives)
{
    const unpack_case& row = GetParam();
    // Lengths that are not whole bytes, different in every granule and channel.
    const std::vector<unsigned> all_first{333, 501, 77, 250};
    const std::vector<unsigned> all_second{411, 95, 260, 129};
    const std::size_t count = static_cast<std::size_t>(granules(row) * row.channels);
    const std::vector<unsigned> first(all_first.begin(), all_first.begin() + static_cast<std::ptrdiff_t>(count));
    const std::vector<unsigned> second(all_second.begin(), all_second.begin() + static_cast<std::ptrdiff_t>(count));
    const std::size_t area = row.version.frame_bytes - 4 - row.side_bytes;

    // The first frame's data starts in its own area; the second's starts in
    // the first's, behind the first's own data.
    constexpr unsigned back = 20;
    ASSERT_LE(bytes_for(first) + back, area);
    audio::packet_ptr earlier = frame_with(row, side_information(row, 0, first), 1);
    audio::packet_ptr later = frame_with(row, side_information(row, back, second), 101);
    const std::vector<std::uint8_t> earlier_area(earlier->data + 4 + row.side_bytes, earlier->data + earlier->size);
    const std::vector<std::uint8_t> later_area(later->data + 4 + row.side_bytes, later->data + later->size);
    const std::vector<std::uint8_t> earlier_prefix(earlier->data, earlier->data + 4 + row.side_bytes);
    const std::vector<std::uint8_t> later_prefix(later->data, later->data + 4 + row.side_bytes);

    audio::mp3_unpacker unpacker;
    ASSERT_NO_THROW(audio::unpack_mp3_frame(unpacker, *earlier));
    ASSERT_NO_THROW(audio::unpack_mp3_frame(unpacker, *later));

    std::vector<std::uint8_t> expected_earlier(earlier_area.begin(),
                                               earlier_area.begin() + static_cast<std::ptrdiff_t>(bytes_for(first)));
    std::vector<std::uint8_t> expected_later(earlier_area.end() - back, earlier_area.end());
    expected_later.insert(expected_later.end(), later_area.begin(),
                          later_area.begin() + static_cast<std::ptrdiff_t>(bytes_for(second) - back));
    EXPECT_EQ(std::vector<std::uint8_t>(earlier->data, earlier->data + 4 + row.side_bytes), earlier_prefix)
        << "header or side information changed";
    EXPECT_EQ(std::vector<std::uint8_t>(later->data, later->data + 4 + row.side_bytes), later_prefix)
        << "header or side information changed";
    EXPECT_EQ(own_data_after(*earlier, row.side_bytes), expected_earlier)
        << "the frame's data was cut short or ran into the next frame's";
    EXPECT_EQ(own_data_after(*later, row.side_bytes), expected_later)
        << "the frame's data was cut short or ran into the next frame's";
}

constexpr mpeg_version mpeg_1{"MPEG-1", 3, 9, 384};
constexpr mpeg_version mpeg_2{"MPEG-2", 2, 9, 240};
constexpr mpeg_version mpeg_2_5{"MPEG-2.5", 0, 5, 240};

INSTANTIATE_TEST_SUITE_P(versions, unpacked_frame,
                         testing::Values(unpack_case{mpeg_1, 1, 17}, unpack_case{mpeg_1, 2, 32},
                                         unpack_case{mpeg_2, 1, 9}, unpack_case{mpeg_2, 2, 17},
                                         unpack_case{mpeg_2_5, 1, 9}, unpack_case{mpeg_2_5, 2, 17}),
                         [](const testing::TestParamInfo<unpack_case>& row) {
                             std::string name = row.param.version.name;
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char c) { return c == '-' || c == '.'; }),
                                        name.end());
                             return name + (row.param.channels == 1 ? "_mono" : "_stereo");
                         });

// LAME's own frames, at a rate of each MPEG version, made self-contained and
// laid out again as one stream: the stream must decode to LAME's samples,
// and no frame's data may reach into the data of the frame after it (LAME
// may leave unused bytes between them, so the lengths themselves are
// checked on the frames built above).
struct lame_case {
    int rate;
    int channels;
};

void PrintTo(const lame_case& row, std::ostream* out)
{
    *out << row.rate << " Hz, " << row.channels << " channels";
}

class lame_frames : public testing::TestWithParam<lame_case> {};

// The frames of an MP3 file, as its demuxer hands them over.
std::vector<audio::packet_ptr> frames_of(const std::filesystem::path& file)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.string().c_str(), nullptr, nullptr) < 0) {
        return {};
    }
    const audio::input_context_ptr context(raw);
    std::vector<audio::packet_ptr> frames;
    for (;;) {
        audio::packet_ptr packet = audio::make_packet();
        if (av_read_frame(raw, packet.get()) < 0) {
            return frames;
        }
        frames.push_back(std::move(packet));
    }
}

void write_frames(const std::filesystem::path& file, const std::vector<audio::packet_ptr>& frames)
{
    std::ofstream out(file, std::ios::binary);
    for (const audio::packet_ptr& frame : frames) {
        out.write(reinterpret_cast<const char*>(frame->data), frame->size);
    }
}

TEST_P(lame_frames, decode_alike_when_laid_out_again)
{
    const lame_case& row = GetParam();
    const std::string name = "lame_" + std::to_string(row.rate) + "_" + std::to_string(row.channels) + ".mp3";
    // Noise with bursts, so that frames draw on the reservoir and give back to it.
    const std::filesystem::path file = cached_media(
        name, {"-f", "lavfi", "-i",
               "anoisesrc=color=pink:amplitude=0.5:seed=4:d=4:sample_rate=" + std::to_string(row.rate), "-af",
               "volume='if(lt(mod(t,0.7),0.1),1,0.05)':eval=frame", "-ac", std::to_string(row.channels), "-c:a",
               "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"});
    std::vector<audio::packet_ptr> frames = frames_of(file);
    ASSERT_GT(frames.size(), 20U);

    // Where each frame's data starts, in the stream of data areas.
    const bool mpeg1 = row.rate >= 32000;
    const std::size_t side = mpeg1 ? (row.channels == 1 ? 17 : 32) : (row.channels == 1 ? 9 : 17);
    std::vector<std::int64_t> starts;
    std::int64_t area_start = 0;
    for (const audio::packet_ptr& frame : frames) {
        const unsigned data_begin =
            mpeg1 ? (static_cast<unsigned>(frame->data[4]) << 1U) | (static_cast<unsigned>(frame->data[5]) >> 7U)
                  : frame->data[4];
        starts.push_back(area_start - data_begin);
        area_start += frame->size - static_cast<std::int64_t>(4 + side);
    }

    audio::mp3_unpacker unpacker;
    audio::mp3_packer packer;
    std::vector<audio::packet_ptr> joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_NO_THROW(audio::unpack_mp3_frame(unpacker, *frames[i])) << "frame " << i;
        if (i + 1 < frames.size()) {
            EXPECT_LE(frames[i]->size - static_cast<std::int64_t>(4 + side), starts[i + 1] - starts[i])
                << "frame " << i << " took in the next frame's data";
        }
        ASSERT_NO_THROW(audio::pack_mp3_frame(packer, std::move(frames[i]), joined)) << "frame " << i;
    }
    audio::finish_mp3_frames(packer, joined);

    TempDir folder;
    write_frames(folder.path / "joined.mp3", joined);
    const std::vector<float> expected = decode_whole(file);
    const std::vector<float> decoded = decode_whole(folder.path / "joined.mp3");
    ASSERT_EQ(decoded.size(), expected.size()) << "samples were lost or added";
    EXPECT_TRUE(decoded == expected) << "the frames laid out again decode to other samples";
}

INSTANTIATE_TEST_SUITE_P(rates, lame_frames,
                         testing::Values(lame_case{44100, 1}, lame_case{44100, 2}, lame_case{22050, 1},
                                         lame_case{22050, 2}, lame_case{11025, 1}, lame_case{11025, 2}),
                         [](const testing::TestParamInfo<lame_case>& row) {
                             return std::to_string(row.param.rate) + (row.param.channels == 1 ? "_mono" : "_stereo");
                         });

}  // namespace
