#pragma once

// The pinned release key, read from its armoured OpenPGP file: the RSA primary
// key that may have made a release signature. Subkeys are never taken: their
// bindings would have to be verified to be trusted, and yt-dlp's key has
// none (the build checks that the file holds this one key alone,
// cmake/release_key.cmake).
//
// The file is part of the program and trusted as it is: the primary key's
// self-signatures are read for what they say (expiry, revocation, whether it
// signs) but not verified themselves.

#include "release_checks/openpgp_packets.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace release_checks {

struct signing_key {
    fingerprint print{};
    key_id id{};
    std::vector<std::uint8_t> modulus;
    std::vector<std::uint8_t> exponent;
    std::uint32_t created = 0;
    std::optional<std::uint64_t> expires;  // seconds since 1970, from the newest self-signature
    bool revoked = false;
    bool signs = true;  // false when its newest self-signature's key flags leave out signing
};

struct pinned_key {
    std::vector<signing_key> keys;  // the primary key alone; only an RSA key
};

// The key in `armoured` (or binary); one sentence saying why not.
struct pinned_key_result {
    std::optional<pinned_key> key;
    std::string problem;
};
pinned_key_result read_pinned_key(std::string_view armoured);

}  // namespace release_checks
