#pragma once

// OpenPGP keys made for a test run with gpg in a temporary home, and
// signatures made with them: the release key the checks pin, a foreign key,
// one that expires a day after it was made, and one that signs with a
// subkey.

#include "support/media_fixtures.hpp"

#include <filesystem>
#include <string>
#include <vector>

struct throwaway_keys {
    // Makes the keys of `users` ("release", "foreign", "short-lived",
    // "subkeyed", "revoked-later"; all of them when empty).
    explicit throwaway_keys(const std::vector<std::string>& users = {});
    ~throwaway_keys();
    throwaway_keys(const throwaway_keys&) = delete;
    throwaway_keys& operator=(const throwaway_keys&) = delete;

    // The public key of `user` ("release", "foreign", "short-lived" or
    // "subkeyed"), armoured or binary.
    std::string public_key(const std::string& user, bool armoured = true) const;
    // A detached signature of `data` by `user`, made with gpg's `options`
    // (such as "--armor" or "--digest-algo", "SHA512").
    std::string sign(const std::string& user, const std::string& data,
                     const std::vector<std::string>& options = {}) const;

    // Revokes `user`'s key with the revocation certificate gpg made with it.
    void revoke(const std::string& user) const;

    TempDir home;
};

// The offsets of a binary signature's parts, read here independently of the
// parser under test.
struct signature_layout {
    std::size_t body = 0;             // where the packet's body starts
    std::size_t hashed_end = 0;       // end of the hashed subpackets
    std::size_t unhashed_begin = 0;   // the unhashed subpackets
    std::size_t unhashed_end = 0;
    std::size_t digest_start = 0;     // the two bytes of the digest
};

signature_layout layout_of(const std::string& signature);

std::string read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::string& bytes);
