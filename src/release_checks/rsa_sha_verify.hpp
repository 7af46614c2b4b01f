#pragma once

// The two cryptographic steps of a signature check: the digest by Qt's
// hashing (digest.cpp), the RSA check by the platform's own library
// (libcrypto, OpenSSL, on Linux; CNG on Windows). Nothing here is written by
// hand; the OpenPGP parsing around it is.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace release_checks {

using bytes_view = std::span<const std::uint8_t>;

// SHA-1 only names keys (an OpenPGP fingerprint); signatures take the SHA-2
// ones.
enum class digest_kind { sha1, sha256, sha512 };

// The digest of the parts one after another.
std::optional<std::vector<std::uint8_t>> digest_of(digest_kind kind, std::span<const bytes_view> parts);

// Whether `signature` is an RSA PKCS#1 v1.5 signature of `digest` (made with
// `kind`) by the public key (`modulus`, `exponent`), big-endian numbers
// without leading zeros. `signature` is as long as the modulus.
bool rsa_pkcs1_verify(digest_kind kind, bytes_view digest, bytes_view modulus, bytes_view exponent,
                      bytes_view signature);

}  // namespace release_checks
