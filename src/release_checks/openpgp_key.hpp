#pragma once

// The pinned release key, read from its armoured OpenPGP file: the RSA keys
// (the primary key and its subkeys) that may have made a release signature.
//
// The file is part of the program and trusted as it is: its self-signatures
// are read for what they say (expiry, revocation, whether a key signs) but
// not verified themselves.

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
    bool is_subkey = false;
};

struct pinned_key {
    std::vector<signing_key> keys;  // the primary key first; only RSA keys
};

// The key in `armoured` (or binary); one sentence saying why not.
struct pinned_key_result {
    std::optional<pinned_key> key;
    std::string problem;
};
pinned_key_result read_pinned_key(std::string_view armoured);

}  // namespace release_checks
