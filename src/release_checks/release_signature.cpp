// The signature check of a release: one v4 OpenPGP signature of a binary
// document, RSA with SHA-256 or SHA-512, by the pinned release key.

#include "release_checks/openpgp_key.hpp"
#include "release_checks/openpgp_packets.hpp"
#include "release_checks/release_check.hpp"

#include <algorithm>

namespace release_checks {

namespace {

// The same bound of 64 KiB is handed to the armour decoder and to the packet splitter.
constexpr std::size_t max_signature = 64 * 1024;
enum : std::uint8_t { binary_document = 0x00, algorithm_rsa = 1, hash_sha256 = 8, hash_sha512 = 10 };

// The spans here own nothing: they point into the decoded bytes given to read_signature, so those
// bytes must live as long as this struct is used. signature_problem_at holds them in a local for
// that reason.
struct release_signature {
    std::uint8_t hash_algorithm = 0;
    bytes_view hashed_part;  // version to the end of the hashed subpackets
    signature_subpackets says;  // of both areas; `created` and the rest from the hashed one
    // The first two bytes of the digest as the signature states them, compared with the computed
    // digest before the RSA step.
    std::array<std::uint8_t, 2> digest_start{};
    bytes_view value;
};

// Either `signature` is set and `problem` is empty, or `signature` is empty and `problem` says
// why.
struct signature_result {
    std::optional<release_signature> signature;
    std::string problem;
};

signature_result failed(std::string problem) { return {std::nullopt, std::move(problem)}; }

// The signature in `bytes`, which its views point into.
signature_result read_signature(const std::optional<std::vector<std::uint8_t>>& bytes)
{
    const auto packets = bytes ? split_packets(*bytes, max_signature) : std::nullopt;
    if (!packets) {
        return failed("the signature is not a readable OpenPGP signature");
    }
    // Tag 2 is the OpenPGP signature packet. A second packet of whatever kind is refused, so there
    // is no question of which one counts.
    if (packets->size() != 1 || packets->front().tag != 2) {
        return failed("the signature file does not hold exactly one signature");
    }
    const auto body = packets->front().body;
    byte_reader reader{body};
    release_signature signature;
    const auto version = reader.u8();
    const auto type = reader.u8();
    const auto public_key_algorithm = reader.u8();
    signature.hash_algorithm = reader.u8();
    // The area is preceded by its own two-byte length. The single look at `failed` below covers
    // all the reads so far, and has to come before the values are judged.
    const auto hashed = reader.take(reader.u16());
    if (reader.failed) {
        return failed("the signature is not a readable OpenPGP signature");
    }
    if (version != 4) {
        return failed("the signature is not a version 4 OpenPGP signature");
    }
    if (type != binary_document) {
        return failed("the signature is not one of a binary document");
    }
    if (public_key_algorithm != algorithm_rsa) {
        return failed("the signature is not an RSA signature");
    }
    if (signature.hash_algorithm != hash_sha256 && signature.hash_algorithm != hash_sha512) {
        return failed("the signature uses a hash other than SHA-256 or SHA-512");
    }
    // Taken before the reader moves on to the unhashed area, because the size comes from what is
    // still unread. With 29 bytes of hashed subpackets it is 4 + 2 + 29 = 35 bytes, counted from
    // the version byte.
    signature.hashed_part = body.first(body.size() - reader.rest.size());
    signature_subpackets unhashed;
    const auto unhashed_area = reader.take(reader.u16());
    const auto start = reader.take(2);
    const auto value = read_mpi(reader, 1, 8192);
    // An RSA signature ends with one number, so bytes left over after it make the packet
    // unreadable rather than being ignored.
    if (!value || !reader.done() || !read_subpackets(hashed, signature.says)
        || !read_subpackets(unhashed_area, unhashed)) {
        return failed("the signature is not a readable OpenPGP signature");
    }
    // A critical subpacket that is not understood refuses the signature in
    // either area, as gpgv does.
    if (signature.says.unknown_critical || unhashed.unknown_critical) {
        return failed("the signature carries a critical condition that is not understood");
    }
    // Only the hashed area is asked. The unhashed one can be altered without breaking the
    // signature, so a time found there is not used.
    if (!signature.says.created) {
        return failed("the signature does not say when it was made");
    }
    // The issuer's key id may stand in either area (gpg puts it in the
    // unhashed one); its fingerprint counts only where it is signed, as for
    // gpgv. The check itself binds the key.
    auto& says = signature.says;
    says.issuer_ids.insert(says.issuer_ids.end(), unhashed.issuer_ids.begin(), unhashed.issuer_ids.end());
    std::copy(start.begin(), start.end(), signature.digest_start.begin());
    signature.value = *value;
    return {signature, {}};
}

// The key the signature names; nothing when it names none, or names keys other than one of the pinned ones.
const signing_key* signer_of(const release_signature& signature, const pinned_key& key)
{
    // Stays null when the signature names no key at all, which the caller treats as not signed by
    // the release key.
    const signing_key* signer = nullptr;
    // Each id and fingerprint must lead to the same entry of `key.keys`. An id of the first key
    // beside a fingerprint of the second gives null, and so does a name that matches no pinned
    // key, even if another one matched.
    const auto agree = [&](const signing_key* named) {
        if (!named || (signer && signer != named)) {
            return false;
        }
        signer = named;
        return true;
    };
    for (const auto& id : signature.says.issuer_ids) {
        const auto found = std::find_if(key.keys.begin(), key.keys.end(), [&](const auto& k) { return k.id == id; });
        if (!agree(found == key.keys.end() ? nullptr : &*found)) {
            return nullptr;
        }
    }
    for (const auto& print : signature.says.issuer_fingerprints) {
        const auto found =
            std::find_if(key.keys.begin(), key.keys.end(), [&](const auto& k) { return k.print == print; });
        if (!agree(found == key.keys.end() ? nullptr : &*found)) {
            return nullptr;
        }
    }
    return signer;
}

// No expiry means never expired, and the moment of expiry already counts as expired: a value of
// 1000 is refused at 1000 but not at 999.
bool expired(const std::optional<std::uint64_t>& expires, std::chrono::sys_seconds now)
{
    return expires && static_cast<long long>(*expires) <= now.time_since_epoch().count();
}

// Whether the signature's value checks out over `data` with `signer`.
bool value_holds(const release_signature& signature, std::string_view data, const signing_key& signer)
{
    // Only these two hashes can arrive here, since read_signature has refused the others.
    const auto kind = signature.hash_algorithm == hash_sha512 ? digest_kind::sha512 : digest_kind::sha256;
    const auto hashed_size = static_cast<std::uint32_t>(signature.hashed_part.size());
    // A version 4 signature also hashes this ending: the version, 0xFF and the length of the
    // hashed part as four big-endian bytes. For 35 bytes it is 04 FF 00 00 00 23.
    const std::uint8_t trailer[] = {0x04, 0xFF, static_cast<std::uint8_t>(hashed_size >> 24),
                                    static_cast<std::uint8_t>(hashed_size >> 16),
                                    static_cast<std::uint8_t>(hashed_size >> 8),
                                    static_cast<std::uint8_t>(hashed_size)};
    // The order is fixed by OpenPGP: document, hashed part, ending. Hashing the second part is
    // what ties the creation time and the other hashed subpackets to the signature.
    const bytes_view parts[] = {
        bytes_view(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), signature.hashed_part, trailer};
    const auto digest = digest_of(kind, parts);
    // A cheap comparison that spares the RSA step when the data is plainly different. Agreement
    // proves nothing yet; the decision is made by rsa_pkcs1_verify.
    if (!digest || digest->size() < 2 || (*digest)[0] != signature.digest_start[0]
        || (*digest)[1] != signature.digest_start[1]) {
        return false;
    }
    // Without this the subtraction below would wrap around to a huge size.
    if (signature.value.size() > signer.modulus.size()) {
        return false;
    }
    // The number as long as the modulus, as PKCS#1 has it.
    std::vector<std::uint8_t> value(signer.modulus.size() - signature.value.size(), 0);
    // A 255-byte value under a 256-byte modulus gets one zero byte in front; one of full length
    // gets none.
    value.insert(value.end(), signature.value.begin(), signature.value.end());
    return rsa_pkcs1_verify(kind, *digest, signer.modulus, signer.exponent, value);
}

}  // namespace

// The key is read first, then the signature, then who signed and when, and the costly check over
// the data comes last. Each step returns its own sentence, and nothing is returned only after all
// of them have passed.
std::optional<std::string> signature_problem_at(std::string_view data, std::string_view signature_text,
                                                std::string_view armoured_public_key, std::chrono::sys_seconds now)
{
    const auto key = read_pinned_key(armoured_public_key);
    if (!key.key) {
        return key.problem;
    }
    const auto bytes = openpgp_binary(signature_text, "PGP SIGNATURE", max_signature);
    const auto read = read_signature(bytes);
    if (!read.signature) {
        return read.problem;
    }
    const auto& signature = *read.signature;
    // Points into `key`, which therefore has to stay in scope until the end.
    const auto* signer = signer_of(signature, *key.key);
    if (!signer) {
        return "the signature was not made by the release key";
    }
    // The first key's revocation and expiry count even when another of the pinned keys made the
    // signature.
    const auto& primary = key.key->keys.front();
    if (primary.revoked || signer->revoked) {
        return "the release key has been revoked";
    }
    if (!signer->signs) {
        return "the key that made the signature is not one for signing";
    }
    if (static_cast<long long>(signer->created) > now.time_since_epoch().count()) {
        return "the release key was made in the future: the clock is wrong or the key is not genuine";
    }
    // `created` can be dereferenced because read_signature refuses a signature without it.
    if (*signature.says.created < signer->created) {
        return "the signature is older than the release key";
    }
    if (expired(primary.expires, now) || expired(signer->expires, now)) {
        return "the release key has expired";
    }
    // The lifetime is in seconds from the signature's creation, and zero means no limit. Created
    // at 1000 with a lifetime of 500, it is refused from 1500 on. The sum is made in 64 bits so
    // that it cannot wrap at 32.
    if (signature.says.expires_after.value_or(0) != 0
        && expired(std::uint64_t{*signature.says.created} + *signature.says.expires_after, now)) {
        return "the signature has expired";
    }
    if (!value_holds(signature, data, *signer)) {
        return "the signature does not match the file: it was changed or not signed by the release key";
    }
    return std::nullopt;
}

// Takes the present from the system clock, cut to whole seconds since the Unix epoch, the scale
// OpenPGP times use.
std::optional<std::string> signature_problem(std::string_view data, std::string_view signature,
                                             std::string_view armoured_public_key)
{
    return signature_problem_at(data, signature, armoured_public_key,
                                std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace release_checks
