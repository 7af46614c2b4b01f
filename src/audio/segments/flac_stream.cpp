/*
 * Makes FLAC frames from several encoders read as one stream. Each frame gets a running number and
 * new checksums, while flac_totals gathers the frame sizes, the sample count and the MD5 of the
 * source samples. At the end these figures are patched into a copy of the first encoder's stream
 * info and sent to the muxer. Totals start with start_flac_totals; a frame is renumbered before it
 * is counted, because the count supplies its number and renumbering can change its size. Writing
 * the stream info closes the MD5, so it comes last.
 */
#include "audio/segments/flac_stream.hpp"

#include "audio/ffmpeg_error.hpp"
#include "audio/segments/joining_failed.hpp"

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
}

#include <cstring>
#include <stdexcept>
#include <vector>

namespace audio {

namespace {

constexpr int stream_info_size = 34;
constexpr std::size_t fixed_header_bytes = 4;  // sync code, block size, rate, channels, sample size

[[noreturn]] void throw_not_flac()
{
    throw joining_failed("the FLAC encoder wrote a frame that cannot be joined");
}

// Length of the frame number coded at `first` (FLAC's UTF-8-like code).
std::size_t coded_number_length(std::uint8_t first)
{
    if ((first & 0x80U) == 0) {
        return 1;
    }
    // The leading one bits give the length: 0xC3 (1100 0011) means 2 bytes. A single one marks a
    // continuation byte and eight ones no code at all, so both are refused.
    std::size_t length = 0;
    while (length < 8 && (first & (0x80U >> length)) != 0) {
        ++length;
    }
    if (length < 2 || length > 7) {
        throw_not_flac();
    }
    return length;
}

void append_coded_number(std::vector<std::uint8_t>& bytes, std::int64_t number)
{
    const auto value = static_cast<std::uint64_t>(number);
    if (value < 0x80) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    // A code of `length` bytes holds 5 * length + 1 bits: 2 bytes reach 2047, 3 reach 65535, and 7
    // hold 36 bits.
    std::size_t length = 2;
    while (length < 7 && value >= (std::uint64_t{1} << (5 * length + 1))) {
        ++length;
    }
    const auto continuation_bits = 6 * (length - 1);
    // For 200 the length is 2 and the lead mask 0xC0; 200 >> 6 is 3, so the bytes are 0xC3 and
    // 0x88 (0x80 with the low six bits, 8).
    const auto lead = static_cast<std::uint8_t>((0xFF00U >> length) & 0xFFU);
    bytes.push_back(static_cast<std::uint8_t>(lead | (value >> continuation_bits)));
    for (std::size_t i = 1; i < length; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(0x80U | ((value >> (6 * (length - 1 - i))) & 0x3FU)));
    }
}

// Bytes after the frame number: the block size and the sample rate when
// the header does not name them by a code.
std::size_t extra_header_bytes(const std::uint8_t* header)
{
    const unsigned block_code = header[2] >> 4U;
    const unsigned rate_code = header[2] & 0x0FU;
    std::size_t bytes = 0;
    // The two fields add up: a third byte of 0x7C has block code 7 and rate code 12, so 2 + 1 = 3
    // bytes follow the number.
    bytes += block_code == 6 ? 1 : block_code == 7 ? 2 : 0;
    bytes += rate_code == 12 ? 1 : (rate_code == 13 || rate_code == 14) ? 2 : 0;
    return bytes;
}

std::uint8_t header_checksum(const std::uint8_t* bytes, std::size_t size)
{
    return static_cast<std::uint8_t>(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, bytes, size));
}

// The frame checksum, in the byte order the frame stores it.
std::uint16_t frame_checksum(const std::uint8_t* bytes, std::size_t size)
{
    return static_cast<std::uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, bytes, size));
}

void put_big_endian(std::uint8_t* at, std::uint64_t value, int bytes)
{
    // Filled from the last byte backwards: 0x1234 in 3 bytes becomes 00 12 34. Bits that do not
    // fit are dropped.
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<std::uint8_t>(value & 0xFFU);
        value >>= 8U;
    }
}

}  // namespace

void renumber_flac_frame(AVPacket& packet, std::int64_t number)
{
    const auto size = static_cast<std::size_t>(packet.size);
    // The least a frame can hold is the fixed bytes, one byte of number, the header checksum and
    // the two-byte frame checksum.
    if (size < fixed_header_bytes + 4 || packet.data[0] != 0xFF || (packet.data[1] & 0xFEU) != 0xF8) {
        throw_not_flac();
    }
    const std::size_t number_length = coded_number_length(packet.data[fixed_header_bytes]);
    const std::size_t extra = extra_header_bytes(packet.data);
    const std::size_t header_end = fixed_header_bytes + number_length + extra;  // where the header checksum is
    // The size is tested first, so that the checksum is not read past the packet's end; the 3
    // bytes are the header checksum and the frame checksum.
    if (header_end + 3 > size || header_checksum(packet.data, header_end) != packet.data[header_end]) {
        throw_not_flac();
    }

    // The new header; the frame's body stays where it is in the packet (moved
    // only when the number's coded length changed), and one pass of the
    // frame checksum covers the result.
    std::vector<std::uint8_t> header(packet.data, packet.data + fixed_header_bytes);
    append_coded_number(header, number);
    const std::uint8_t* extra_start = packet.data + fixed_header_bytes + number_length;
    header.insert(header.end(), extra_start, extra_start + extra);
    header.push_back(header_checksum(header.data(), header.size()));

    // The new header is complete by now: extra_start points into the packet's data, which this
    // call or growing the packet may move.
    check(av_packet_make_writable(&packet), "joining the FLAC frames");
    const std::size_t old_header_size = header_end + 1;
    const std::size_t body_size = size - old_header_size;  // with the old frame checksum at its end
    // Frame 5 renumbered to 200 needs one more byte, so the packet grows before the body moves up.
    // The regions overlap, hence memmove.
    if (header.size() > old_header_size) {
        check(av_grow_packet(&packet, static_cast<int>(header.size() - old_header_size)), "joining the FLAC frames");
        std::memmove(packet.data + header.size(), packet.data + old_header_size, body_size);
    } else if (header.size() < old_header_size) {
        // Moved down before the packet shrinks, because shrinking cuts bytes off the end, where
        // the body still has its last ones.
        std::memmove(packet.data + header.size(), packet.data + old_header_size, body_size);
        av_shrink_packet(&packet, static_cast<int>(header.size() + body_size));
    }
    std::memcpy(packet.data, header.data(), header.size());
    const auto new_size = static_cast<std::size_t>(packet.size);
    // Covers the new header and the body up to the old checksum, so it has to wait until both are
    // in place.
    const std::uint16_t checksum = frame_checksum(packet.data, new_size - 2);
    // av_crc leaves this checksum byte-swapped, so its low byte goes first.
    packet.data[new_size - 2] = static_cast<std::uint8_t>(checksum & 0xFFU);
    packet.data[new_size - 1] = static_cast<std::uint8_t>(checksum >> 8U);
}

flac_totals start_flac_totals(int bits_per_sample)
{
    flac_totals totals;
    totals.audio_md5.reset(av_md5_alloc());
    if (!totals.audio_md5) {
        throw std::runtime_error("out of memory");
    }
    av_md5_init(totals.audio_md5.get());
    totals.bits_per_sample = bits_per_sample;
    return totals;
}

void add_flac_samples(flac_totals& totals, const AVFrame& frame)
{
    // Counts the values of all channels, which lie interleaved in data[0].
    const auto values = static_cast<std::size_t>(frame.nb_samples) *
                        static_cast<std::size_t>(frame.ch_layout.nb_channels);
    if (frame.format == AV_SAMPLE_FMT_S16) {
        // Little-endian 16-bit samples, as the machines this runs on store them.
        av_md5_update(totals.audio_md5.get(), frame.data[0], values * 2);
        return;
    }
    if (frame.format != AV_SAMPLE_FMT_S32) {
        throw joining_failed("unexpected sample format for FLAC");
    }
    // 24-bit samples held in the top bits of 32, hashed as 3 bytes each.
    const int shift = 32 - totals.bits_per_sample;
    // Rounded up to whole bytes: 24 bits give 3.
    const int bytes_per_value = (totals.bits_per_sample + 7) / 8;
    std::vector<std::uint8_t> bytes(values * static_cast<std::size_t>(bytes_per_value));
    const auto* samples = reinterpret_cast<const std::int32_t*>(frame.data[0]);
    std::uint8_t* out = bytes.data();
    for (std::size_t i = 0; i < values; ++i) {
        // With 24 bits the shift is 8: 0x12345600 becomes 0x123456 and is hashed as 56 34 12,
        // lowest byte first.
        auto value = static_cast<std::uint32_t>(samples[i] >> shift);
        for (int b = 0; b < bytes_per_value; ++b) {
            *out++ = static_cast<std::uint8_t>(value & 0xFFU);
            value >>= 8U;
        }
    }
    av_md5_update(totals.audio_md5.get(), bytes.data(), bytes.size());
}

void add_flac_frame(flac_totals& totals, int bytes, int samples)
{
    // The minimum starts at 0, which no frame would undercut, so the first frame sets it outright.
    if (totals.frames == 0 || bytes < totals.min_frame_bytes) {
        totals.min_frame_bytes = bytes;
    }
    if (bytes > totals.max_frame_bytes) {
        totals.max_frame_bytes = bytes;
    }
    totals.samples += samples;
    ++totals.frames;
}

void write_flac_stream_info(audio_output& output, const std::uint8_t* first_stream_info, flac_totals& totals)
{
    std::uint8_t info[stream_info_size];
    // What is not overwritten below, such as the block sizes and the sample rate, stays as the
    // first encoder wrote it.
    std::memcpy(info, first_stream_info, stream_info_size);
    put_big_endian(info + 4, static_cast<std::uint64_t>(totals.min_frame_bytes), 3);
    put_big_endian(info + 7, static_cast<std::uint64_t>(totals.max_frame_bytes), 3);
    const auto samples = static_cast<std::uint64_t>(totals.samples);
    // The sample count has 36 bits, and its top four share this byte with the sample size, whose
    // bits are kept. 5,000,000,000 samples (0x12A05F200) put 1 here and 2A05F200 in the next four
    // bytes.
    info[13] = static_cast<std::uint8_t>((info[13] & 0xF0U) | ((samples >> 32U) & 0x0FU));
    put_big_endian(info + 14, samples & 0xFFFFFFFFU, 4);
    av_md5_final(totals.audio_md5.get(), info + 18);

    const packet_ptr packet = make_packet();
    // The packet carries no audio, only the stream info as side data.
    std::uint8_t* side_data = av_packet_new_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, stream_info_size);
    if (side_data == nullptr) {
        throw std::runtime_error("out of memory");
    }
    std::memcpy(side_data, info, stream_info_size);
    const AVRational sample_time{1, output.stream->codecpar->sample_rate};
    // Stamped with the total length, converted from samples to the stream's time base.
    packet->pts = av_rescale_q(totals.samples, sample_time, output.stream->time_base);
    packet->dts = packet->pts;
    write_packet(output, *packet);
}

}  // namespace audio
