/*
 * Turns OpenPGP data, armoured or binary, into packets, numbers and signature subpackets. Text
 * goes through openpgp_binary, split_packets cuts the resulting bytes into packets, and read_mpi
 * and read_subpackets then work inside a packet's body. The binary parsers all read through
 * byte_reader, whose failure flag sticks, so a caller can make several reads and check once.
 * Packet bodies and numbers are views into the bytes passed in, so that buffer must outlive them.
 */
#include "release_checks/openpgp_packets.hpp"

#include <algorithm>
#include <string>

namespace release_checks {

// A 0 may be a real byte or a failed read; only `failed` tells them apart.
std::uint8_t byte_reader::u8()
{
    const auto part = take(1);
    return part.empty() ? 0 : part[0];
}

std::uint16_t byte_reader::u16()
{
    const auto part = take(2);
    return part.empty() ? 0 : static_cast<std::uint16_t>(part[0] << 8 | part[1]);
}

std::uint32_t byte_reader::u32()
{
    const auto part = take(4);
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return part.empty() ? 0
                        : static_cast<std::uint32_t>(part[0]) << 24 | static_cast<std::uint32_t>(part[1]) << 16
                              | static_cast<std::uint32_t>(part[2]) << 8 | part[3];
}

bytes_view byte_reader::take(std::size_t count)
{
    // After one failure every later read fails too, even if bytes remain. A failed take consumes
    // nothing, and a take of 0 bytes succeeds with an empty view.
    if (failed || count > rest.size()) {
        failed = true;
        return {};
    }
    const auto part = rest.first(count);
    rest = rest.subspan(count);
    return part;
}

namespace {

// "\r" counts as blank, so armour with CRLF line ends reads the same once trimmed.
constexpr std::string_view blanks = " \t\r";

std::string_view trimmed(std::string_view line)
{
    const auto start = line.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        return {};
    }
    return line.substr(start, line.find_last_not_of(blanks) - start + 1);
}

// The lines of `text`, split at "\n".
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a further "\n", `end` is npos and substr takes all that is left. A "\n" at the
        // very end adds no empty line.
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// '=' gives -1 like any foreign character, so padding anywhere but at the end of the last group is
// refused.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64: whole groups of four, '=' only as the padding of the last,
// and only the one encoding of each byte string.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // "QUI=" has padding 1 and "QQ==" has 2. In "QQ=I" the count is 0, so its '=' fails in
        // base64_value.
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = j >= 4 - static_cast<std::size_t>(padding) ? 0 : base64_value(text[i + j]);
            if (value < 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // The bits the padding drops are zero in the one canonical form.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        // "QQ==" makes the group 0x410000 and yields the one byte 0x41; "QR==" makes 0x411000,
        // whose dropped bits are not zero, and was refused above.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::uint32_t crc24(bytes_view data)
{
    std::uint32_t crc = 0xB704CE;
    for (const auto byte : data) {
        // Each byte enters at the top of the 24 bits. A bit shifted out to bit 24 triggers the
        // xor, which also clears it, because the constant has bit 24 set.
        crc ^= static_cast<std::uint32_t>(byte) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x1000000) {
                crc ^= 0x1864CFB;
            }
        }
    }
    return crc & 0xFFFFFF;
}

// One index walks the lines through the begin line, headers, body, end line and trailing blanks.
// Reaching the end of the lines before the end line means the armour is cut short.
std::optional<std::vector<std::uint8_t>> dearmoured(std::string_view text, std::string_view label)
{
    const auto lines = lines_of(text);
    const std::string begin = "-----BEGIN " + std::string(label) + "-----";
    const std::string end = "-----END " + std::string(label) + "-----";
    std::size_t at = 0;
    while (at < lines.size() && trimmed(lines[at]).empty()) ++at;
    if (at == lines.size() || trimmed(lines[at]) != begin) {
        return std::nullopt;
    }
    // Header lines ("Key: value"), then one blank line.
    for (++at; at < lines.size() && !trimmed(lines[at]).empty(); ++at) {
        // This also refuses a body that follows the headers without a blank line, as base64 holds
        // no ": ".
        if (trimmed(lines[at]).find(": ") == std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (at == lines.size()) {
        return std::nullopt;
    }
    std::string body;
    std::optional<std::string_view> checksum;
    for (++at; at < lines.size(); ++at) {
        const auto line = trimmed(lines[at]);
        if (line == end) {
            break;
        }
        if (checksum || line.empty()) {
            return std::nullopt;  // nothing but the end line after the checksum
        }
        if (line.front() == '=') {
            // Stays a view into `text`. Being optional, it tells a missing checksum, which is
            // accepted, from an empty one, which is not.
            checksum = line.substr(1);
        } else {
            body += line;
        }
    }
    if (at == lines.size()) {
        return std::nullopt;
    }
    for (++at; at < lines.size(); ++at) {
        if (!trimmed(lines[at]).empty()) {
            return std::nullopt;
        }
    }
    auto binary = from_base64(body);
    if (!binary) {
        return std::nullopt;
    }
    if (checksum) {
        // Four characters can decode to fewer than three bytes when padded, hence the second size
        // check before the bytes are indexed.
        const auto crc = checksum->size() == 4 ? from_base64(*checksum) : std::nullopt;
        if (!crc || crc->size() != 3
            || (static_cast<std::uint32_t>((*crc)[0]) << 16 | static_cast<std::uint32_t>((*crc)[1]) << 8 | (*crc)[2])
                   != crc24(*binary)) {
            return std::nullopt;
        }
    }
    return binary;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> openpgp_binary(std::string_view text, std::string_view label,
                                                        std::size_t max_bytes)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    std::optional<std::vector<std::uint8_t>> binary;
    if (start != std::string_view::npos && text.substr(start).starts_with("-----BEGIN ")) {
        // Armour is text: its base64 is larger than the bytes it holds.
        if (text.size() > max_bytes * 2 + 4096) {
            // Refused before any decoding, so huge text costs no memory: a `max_bytes` of 1 << 20
            // lets through at most 2101248 characters. The decoded size is checked again below.
            return std::nullopt;
        }
        binary = dearmoured(text, label);
    } else {
        binary.emplace(text.begin(), text.end());
    }
    if (!binary || binary->empty() || binary->size() > max_bytes) {
        return std::nullopt;
    }
    return binary;
}

std::optional<std::vector<packet>> split_packets(bytes_view data, std::size_t max_body)
{
    std::vector<packet> packets;
    byte_reader reader{data};
    while (!reader.rest.empty()) {
        const auto first = reader.u8();
        if (!(first & 0x80)) {
            return std::nullopt;
        }
        packet next;
        std::uint32_t length = 0;
        // Bit 6 marks the new format, with a six-bit tag and the length octets after it. The old
        // format has a four-bit tag and two bits for the kind of length: 0x99 is tag 6 with a
        // two-byte length.
        if (first & 0x40) {
            next.tag = first & 0x3F;
            const auto octet = reader.u8();
            if (octet < 192) {
                length = octet;
            } else if (octet < 224) {
                // Continues where one octet stops, covering 192 to 8383: octets 193 and 10 give
                // 256 + 10 + 192 = 458.
                length = ((octet - 192u) << 8) + reader.u8() + 192u;
            } else if (octet == 255) {
                length = reader.u32();
            } else {
                return std::nullopt;  // partial body lengths: never in a key or signature we take
            }
        } else {
            next.tag = (first >> 2) & 0x0F;
            switch (first & 0x03) {
            case 0: length = reader.u8(); break;
            case 1: length = reader.u16(); break;
            case 2: length = reader.u32(); break;
            default: return std::nullopt;  // indeterminate length
            }
        }
        // A failed length read yields 0, which would pass for an empty body, so the flag is
        // checked before the length is used.
        if (reader.failed || next.tag == 0 || length > max_body) {
            return std::nullopt;
        }
        next.body = reader.take(length);
        if (reader.failed) {
            return std::nullopt;
        }
        packets.push_back(next);
    }
    return packets;
}

// On failure the reader may already have moved past the count or the number without being marked
// failed, so callers must test the result itself.
std::optional<bytes_view> read_mpi(byte_reader& reader, unsigned min_bits, unsigned max_bits)
{
    const unsigned bits = reader.u16();
    // The test for 0 matters when `min_bits` is 0: the value would be empty and have no top byte
    // to look at below.
    if (reader.failed || bits < min_bits || bits > max_bits || bits == 0) {
        return std::nullopt;
    }
    const auto value = reader.take((bits + 7) / 8);
    if (reader.failed) {
        return std::nullopt;
    }
    // The top byte holds exactly the bits that the count leaves for it.
    const unsigned top_bits = (bits - 1) % 8 + 1;
    // For 17 bits there are 3 bytes and top_bits is 1, so the first byte must be 1; for 2048 bits
    // top_bits is 8, so it must be 0x80 or more.
    if (value[0] >> (top_bits - 1) != 1) {
        return std::nullopt;
    }
    return value;
}

namespace {

// Unlike packet lengths, the two-octet form runs up to a first octet of 254. The length counts the
// type octet, so 0 is malformed, and read_subpackets can rely on content[0] existing.
std::optional<std::uint32_t> subpacket_length(byte_reader& reader)
{
    const auto octet = reader.u8();
    std::uint32_t length = octet;
    if (octet >= 192 && octet < 255) {
        length = ((octet - 192u) << 8) + reader.u8() + 192u;
    } else if (octet == 255) {
        length = reader.u32();
    }
    if (reader.failed || length == 0) {
        return std::nullopt;
    }
    return length;
}

std::uint32_t big_endian_u32(bytes_view value)
{
    byte_reader reader{value};
    return reader.u32();
}

}  // namespace

// Adds to what `into` already holds and may leave it partly filled when it returns false. Hashed
// and unhashed areas need separate objects if the caller has to tell them apart. An empty area is
// valid.
bool read_subpackets(bytes_view area, signature_subpackets& into)
{
    byte_reader reader{area};
    while (!reader.rest.empty()) {
        const auto length = subpacket_length(reader);
        if (!length) {
            return false;
        }
        const auto content = reader.take(*length);
        if (reader.failed) {
            return false;
        }
        const bool critical = content[0] & 0x80;
        const int type = content[0] & 0x7F;
        const auto value = content.subspan(1);
        switch (type) {
        case 2:  // signature creation time
            // A repeat is refused, as it would be unclear which value counts; the same goes for
            // both expiration times and the key flags.
            if (value.size() != 4 || into.created) return false;
            into.created = big_endian_u32(value);
            break;
        case 3:  // signature expiration time
            if (value.size() != 4 || into.expires_after) return false;
            into.expires_after = big_endian_u32(value);
            break;
        case 9:  // key expiration time
            if (value.size() != 4 || into.key_expires_after) return false;
            into.key_expires_after = big_endian_u32(value);
            break;
        case 16:  // issuer key id
            if (value.size() != 8) return false;
            // Issuers may repeat, and each is kept, so that the caller can compare them all with
            // the key it expects.
            into.issuer_ids.emplace_back();
            std::copy(value.begin(), value.end(), into.issuer_ids.back().begin());
            break;
        case 27:  // key flags (the first octet holds the ones we read)
            if (value.empty() || into.key_flags) return false;
            into.key_flags = value[0];
            break;
        case 33:  // issuer fingerprint of a v4 key
            // One version octet and the 20 bytes of the fingerprint; the copy below skips the
            // version.
            if (value.size() != 21 || value[0] != 4) return false;
            into.issuer_fingerprints.emplace_back();
            std::copy(value.begin() + 1, value.end(), into.issuer_fingerprints.back().begin());
            break;
        default:
            // Unknown subpackets are skipped, not refused. One marked critical sets the flag for
            // good, and what follows from that is left to the caller.
            into.unknown_critical = into.unknown_critical || critical;
            break;
        }
    }
    return true;
}

}  // namespace release_checks
