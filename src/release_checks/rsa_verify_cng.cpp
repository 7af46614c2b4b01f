/*
 * Checks an RSA PKCS#1 v1.5 signature with Windows CNG. rsa_pkcs1_verify opens the RSA provider,
 * lays the public key out as one CNG blob, imports it and lets CNG compare the signature with a
 * digest computed beforehand. A failure at any of these steps gives false, the same answer as a
 * wrong signature.
 */
#include "release_checks/rsa_sha_verify.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace release_checks {

namespace {

// An NTSTATUS is signed: success and informational codes are zero or above, warnings and errors
// are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

struct algorithm_closer {
    void operator()(BCRYPT_ALG_HANDLE handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
using algorithm = std::unique_ptr<void, algorithm_closer>;

struct key_destroyer {
    void operator()(BCRYPT_KEY_HANDLE handle) const { BCryptDestroyKey(handle); }
};
using key = std::unique_ptr<void, key_destroyer>;

LPCWSTR algorithm_name(digest_kind kind)
{
    switch (kind) {
    case digest_kind::sha1: return BCRYPT_SHA1_ALGORITHM;
    case digest_kind::sha256: return BCRYPT_SHA256_ALGORITHM;
    case digest_kind::sha512: return BCRYPT_SHA512_ALGORITHM;
    }
    return nullptr;
}

algorithm open_algorithm(LPCWSTR name)
{
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) {
        return nullptr;
    }
    return algorithm(handle);
}

// CNG declares its input buffers without const; the calls here only have them read.
PUCHAR writable(const std::uint8_t* data) { return const_cast<PUCHAR>(data); }

}  // namespace

bool rsa_pkcs1_verify(digest_kind kind, bytes_view digest, bytes_view modulus, bytes_view exponent,
                      bytes_view signature)
{
    const auto provider = open_algorithm(BCRYPT_RSA_ALGORITHM);
    if (!provider) {
        return false;
    }
    // BCRYPT_RSAKEY_BLOB, then the exponent and the modulus, big-endian.
    std::vector<std::uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB) + exponent.size() + modulus.size());
    BCRYPT_RSAKEY_BLOB header{};
    header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    // The modulus's exact size in bits (it has no leading zero byte).
    ULONG bits = static_cast<ULONG>(modulus.size() * 8);
    // Each leading zero bit of the first byte takes one off the count. With 256 bytes and a first
    // byte of 0x05 (00000101) five bits go, leaving 2043; with 0x80 it stays 2048.
    std::uint8_t top = modulus.empty() ? 0 : modulus[0];
    while (bits > 0 && !(top & 0x80)) {
        --bits;
        top = static_cast<std::uint8_t>(top << 1);
    }
    header.BitLength = bits;
    header.cbPublicExp = static_cast<ULONG>(exponent.size());
    header.cbModulus = static_cast<ULONG>(modulus.size());
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, exponent.data(), exponent.size());
    std::memcpy(blob.data() + sizeof header + exponent.size(), modulus.data(), modulus.size());
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!succeeded(BCryptImportKeyPair(provider.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, &handle, blob.data(),
                                       static_cast<ULONG>(blob.size()), 0))) {
        return false;
    }
    // Owns the handle from here on. Being declared after `provider`, it is destroyed before the
    // provider is closed.
    const key public_key(handle);
    // PKCS#1 v1.5 padding carries the identity of the hash, so a signature made with a hash other
    // than `kind` fails.
    BCRYPT_PKCS1_PADDING_INFO padding{algorithm_name(kind)};
    return succeeded(BCryptVerifySignature(handle, &padding, writable(digest.data()),
                                           static_cast<ULONG>(digest.size()), writable(signature.data()),
                                           static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1));
}

}  // namespace release_checks
