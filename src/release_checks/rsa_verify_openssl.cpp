/*
 * Checks an RSA PKCS#1 v1.5 signature with OpenSSL's EVP interface. The modulus and exponent
 * become big numbers, then a parameter list, then a public key, which rsa_pkcs1_verify uses on a
 * digest computed beforehand. A failure at any of these steps gives false, the same answer as a
 * wrong signature.
 */
#include "release_checks/rsa_sha_verify.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace release_checks {

namespace {

// Turns an OpenSSL free function into a deleter type, so that early returns release whatever was
// already made.
template <auto Free>
struct freed_by {
    template <typename T>
    void operator()(T* handle) const { Free(handle); }
};
using pkey_context = std::unique_ptr<EVP_PKEY_CTX, freed_by<EVP_PKEY_CTX_free>>;
using pkey = std::unique_ptr<EVP_PKEY, freed_by<EVP_PKEY_free>>;
using big_number = std::unique_ptr<BIGNUM, freed_by<BN_free>>;
using param_builder = std::unique_ptr<OSSL_PARAM_BLD, freed_by<OSSL_PARAM_BLD_free>>;
using params = std::unique_ptr<OSSL_PARAM, freed_by<OSSL_PARAM_free>>;

const EVP_MD* md_of(digest_kind kind)
{
    switch (kind) {
    case digest_kind::sha1: return EVP_sha1();
    case digest_kind::sha256: return EVP_sha256();
    case digest_kind::sha512: return EVP_sha512();
    }
    return nullptr;
}

// Reads the bytes as a big-endian number. A failed allocation gives null, which rsa_public_key
// checks for.
big_number number_of(bytes_view value)
{
    return big_number(BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr));
}

// The builder may refer to `n` and `e` until the parameter list is made from it, so both must
// outlive that call.
pkey rsa_public_key(bytes_view modulus, bytes_view exponent)
{
    const auto n = number_of(modulus);
    const auto e = number_of(exponent);
    const param_builder builder(OSSL_PARAM_BLD_new());
    if (!n || !e || !builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return nullptr;
    }
    const params key_params(OSSL_PARAM_BLD_to_param(builder.get()));
    const pkey_context context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!key_params || !context || EVP_PKEY_fromdata_init(context.get()) != 1) {
        return nullptr;
    }
    // Filled in by OpenSSL and owned by nobody until it is wrapped at the end.
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, key_params.get()) != 1) {
        return nullptr;
    }
    return pkey(key);
}

}  // namespace

bool rsa_pkcs1_verify(digest_kind kind, bytes_view digest, bytes_view modulus, bytes_view exponent,
                      bytes_view signature)
{
    const auto key = rsa_public_key(modulus, exponent);
    if (!key) {
        return false;
    }
    const pkey_context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // The padding and hash can be set only after verify_init. Naming the hash makes OpenSSL
    // compare the hash identifier inside the padding too, not just the digest bytes.
    if (!context || EVP_PKEY_verify_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_CTX_set_signature_md(context.get(), md_of(kind)) != 1) {
        return false;
    }
    // A mismatch gives 0 and an error may give a negative number, so only exactly 1 counts as
    // valid.
    return EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

}  // namespace release_checks
