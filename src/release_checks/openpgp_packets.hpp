#pragma once

// The OpenPGP framing that a release signature and its key come in: ASCII
// armour, packets, multiprecision numbers and signature subpackets. Strict
// and bounded: anything malformed, over-long or of a form we do not need
// gives nothing.

#include "release_checks/rsa_sha_verify.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace release_checks {

// Bytes read front to back; any read past the end marks the reader failed and
// yields zeros or an empty view.
struct byte_reader {
    bytes_view rest;
    bool failed = false;

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    bytes_view take(std::size_t count);
    bool done() const { return !failed && rest.empty(); }
};

// The binary form of `text`: the body of its ASCII armour when it is armoured
// with the header line "-----BEGIN <label>-----" (its CRC-24 checked when
// given), otherwise `text` itself, taken as binary. Nothing when the armour is
// malformed or the result is longer than `max_bytes`.
std::optional<std::vector<std::uint8_t>> openpgp_binary(std::string_view text, std::string_view label,
                                                        std::size_t max_bytes);

struct packet {
    int tag = 0;
    bytes_view body;
};

// The packets `data` consists of, each at most `max_body` bytes long, in old
// or new format with definite lengths; nothing unless they fill `data`
// exactly.
std::optional<std::vector<packet>> split_packets(bytes_view data, std::size_t max_body);

// An unsigned big-endian number of `min_bits` to `max_bits` bits, stored in
// its exact length (no leading zero bits).
std::optional<bytes_view> read_mpi(byte_reader& reader, unsigned min_bits, unsigned max_bits);

using key_id = std::array<std::uint8_t, 8>;
using fingerprint = std::array<std::uint8_t, 20>;

// What a v4 signature's subpackets say, of what the checks use.
struct signature_subpackets {
    std::optional<std::uint32_t> created;
    std::optional<std::uint32_t> expires_after;      // seconds after `created`; 0 never
    std::optional<std::uint32_t> key_expires_after;  // seconds after the key's creation; 0 never
    std::optional<std::uint8_t> key_flags;
    std::vector<key_id> issuer_ids;
    std::vector<fingerprint> issuer_fingerprints;
    bool unknown_critical = false;  // a subpacket marked critical that is none of the above
};

// Adds the subpackets of one area to `into`; false when the area is malformed
// (bad lengths, a known subpacket of the wrong size, a second creation time).
bool read_subpackets(bytes_view area, signature_subpackets& into);

}  // namespace release_checks
