#include "release_checks/openpgp_key.hpp"

#include <algorithm>

namespace release_checks {

namespace {

constexpr std::size_t max_key_file = 1 << 20;
constexpr unsigned min_modulus_bits = 2048;
constexpr unsigned max_modulus_bits = 8192;

enum : int { tag_signature = 2, tag_public_key = 6, tag_trust = 12, tag_user_id = 13, tag_public_subkey = 14,
             tag_user_attribute = 17 };
enum : std::uint8_t { algorithm_rsa = 1 };

// A v4 public key packet's RSA key; nothing when it is another algorithm.
// Malformed packets set `malformed`.
std::optional<signing_key> rsa_key_of(bytes_view body, bool& malformed)
{
    byte_reader reader{body};
    signing_key key;
    const auto version = reader.u8();
    key.created = reader.u32();
    const auto algorithm = reader.u8();
    if (reader.failed || version != 4) {
        malformed = true;
        return std::nullopt;
    }
    if (algorithm != algorithm_rsa) {
        return std::nullopt;
    }
    const auto modulus = read_mpi(reader, min_modulus_bits, max_modulus_bits);
    const auto exponent = modulus ? read_mpi(reader, 2, 64) : std::nullopt;
    if (!exponent || !reader.done()) {
        malformed = true;
        return std::nullopt;
    }
    key.modulus.assign(modulus->begin(), modulus->end());
    key.exponent.assign(exponent->begin(), exponent->end());
    // The v4 fingerprint: SHA-1 of 0x99, the two-byte length and the packet.
    const std::uint8_t prefix[] = {0x99, static_cast<std::uint8_t>(body.size() >> 8),
                                   static_cast<std::uint8_t>(body.size())};
    const bytes_view parts[] = {prefix, body};
    const auto print = digest_of(digest_kind::sha1, parts);
    if (!print || print->size() != key.print.size()) {
        malformed = true;
        return std::nullopt;
    }
    std::copy(print->begin(), print->end(), key.print.begin());
    std::copy(key.print.end() - 8, key.print.end(), key.id.begin());
    return key;
}

// A self-signature over a key: what it says, when it is a v4 signature by the
// primary key (or names no issuer at all).
struct self_signature {
    std::uint8_t type = 0;
    signature_subpackets says;
};

std::optional<self_signature> self_signature_of(bytes_view body, const signing_key& primary, bool& malformed)
{
    byte_reader reader{body};
    self_signature signature;
    if (reader.u8() != 4) {
        return std::nullopt;  // older signatures say nothing we read
    }
    signature.type = reader.u8();
    reader.take(2);  // algorithms
    const auto hashed = reader.take(reader.u16());
    const auto unhashed = reader.take(reader.u16());
    if (reader.failed || !read_subpackets(hashed, signature.says)) {
        malformed = true;
        return std::nullopt;
    }
    signature_subpackets unhashed_says;
    if (!read_subpackets(unhashed, unhashed_says)) {
        malformed = true;
        return std::nullopt;
    }
    const auto by_primary = [&](const auto& ids, const auto& own) {
        return std::all_of(ids.begin(), ids.end(), [&](const auto& id) { return id == own; });
    };
    if (!by_primary(signature.says.issuer_ids, primary.id) || !by_primary(unhashed_says.issuer_ids, primary.id)
        || !by_primary(signature.says.issuer_fingerprints, primary.print)
        || !by_primary(unhashed_says.issuer_fingerprints, primary.print) || !signature.says.created) {
        return std::nullopt;  // another key's certification
    }
    return signature;
}

// Applies the newest of a key's self-signatures of the given types.
void apply_self_signatures(signing_key& key, const std::vector<self_signature>& signatures,
                           std::initializer_list<std::uint8_t> binding_types, std::uint8_t revocation_type)
{
    const self_signature* newest = nullptr;
    for (const auto& signature : signatures) {
        if (signature.type == revocation_type) {
            key.revoked = true;
        } else if (std::find(binding_types.begin(), binding_types.end(), signature.type) != binding_types.end()
                   && (!newest || *signature.says.created >= *newest->says.created)) {
            newest = &signature;
        }
    }
    if (!newest) {
        return;
    }
    if (newest->says.key_expires_after.value_or(0) != 0) {
        key.expires = std::uint64_t{key.created} + *newest->says.key_expires_after;
    }
    if (newest->says.key_flags) {
        key.signs = (*newest->says.key_flags & 0x02) != 0;
    }
}

}  // namespace

pinned_key_result read_pinned_key(std::string_view armoured)
{
    pinned_key_result result;
    const auto bytes = openpgp_binary(armoured, "PGP PUBLIC KEY BLOCK", max_key_file);
    if (!bytes) {
        result.problem = "the release key is not a readable OpenPGP key";
        return result;
    }
    pinned_key key;
    const auto packets = split_packets(*bytes, max_key_file);
    if (!packets || packets->empty() || packets->front().tag != tag_public_key) {
        result.problem = "the release key is not a readable OpenPGP key";
        return result;
    }
    bool malformed = false;
    const auto primary = rsa_key_of(packets->front().body, malformed);
    if (!primary) {
        result.problem = "the release key is not an RSA key of a size taken (2048 to 8192 bits)";
        return result;
    }
    key.keys.push_back(*primary);

    // The primary key's own signatures: those before the first subkey. A
    // subkey is never taken (yt-dlp's key has none, and the build checks the
    // file holds none): a signature by one is not the release key's.
    std::vector<self_signature> signatures;
    bool in_subkey = false;
    for (std::size_t i = 1; i < packets->size() && !malformed; ++i) {
        const auto& next = (*packets)[i];
        switch (next.tag) {
        case tag_signature:
            if (auto signature = self_signature_of(next.body, *primary, malformed); signature && !in_subkey) {
                signatures.push_back(std::move(*signature));
            }
            break;
        case tag_public_subkey:
            (void)rsa_key_of(next.body, malformed);
            in_subkey = true;
            break;
        case tag_user_id:
        case tag_user_attribute:
        case tag_trust:
            break;
        default:
            malformed = true;  // a second key, or something that is no part of a key
            break;
        }
    }
    if (malformed) {
        result.problem = "the release key is not a readable OpenPGP key";
        return result;
    }
    apply_self_signatures(key.keys.front(), signatures, {0x10, 0x11, 0x12, 0x13, 0x1F}, 0x20);
    result.key = std::move(key);
    return result;
}

}  // namespace release_checks
