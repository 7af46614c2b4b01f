/*
 * Runs the gpg program to make RSA keys in a temporary home, and to sign with them, export them
 * and revoke them. The constructor fills the home's keyring; later calls pick a key from it by the
 * mail address built from the user's name. Signing and exporting go through files with fixed names
 * in that home, so calls on one object must not overlap, and a revocation shows in every later
 * export of that key. Trouble with gpg is thrown as std::runtime_error with its output. layout_of
 * needs no gpg: it works out offsets in a binary signature for tests that change chosen bytes.
 */
#include "throwaway_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Used both when a key is made and when it is looked up, so the two cannot drift apart. The
// .invalid domain is reserved and never belongs to anyone.
std::string email_of(const std::string& user) { return user + "@keys.invalid"; }

void gpg(const std::filesystem::path& home, std::vector<std::string> arguments)
{
    // These go in front because gpg wants its options before the command. Batch mode with loopback
    // pinentry takes the passphrase from the command line, so no prompt can hold up a test run.
    // The list was passed by value, so the caller's own stays as it was.
    arguments.insert(arguments.begin(), {"--homedir", home.string(), "--batch", "--quiet", "--pinentry-mode",
                                         "loopback", "--passphrase", ""});
    std::string output;
    if (run_program("gpg", arguments, &output) != 0) {
        throw std::runtime_error("gpg failed: " + output);
    }
}

std::string fingerprint_of(const std::filesystem::path& home, const std::string& user)
{
    std::string output;
    run_program("gpg", {"--homedir", home.string(), "--batch", "--with-colons", "--list-keys", email_of(user)},
                &output);
    const auto at = output.find("\nfpr:");
    if (at == std::string::npos) {
        throw std::runtime_error("no key for " + user + ": " + output);
    }
    // A record looks like "fpr:::::::::" followed by the fingerprint. Starting after the five
    // characters of "\nfpr:", this skips the empty fields and takes the 40 hex digits. The first
    // record belongs to the primary key; those of subkeys come later.
    const auto start = output.find_first_not_of(':', at + 5);
    return output.substr(start, 40);
}

}  // namespace

std::string read_bytes(const std::filesystem::path& file)
{
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before gpg is started on it.
    std::ofstream(file, std::ios::binary) << bytes;
}

throwaway_keys::throwaway_keys(const std::vector<std::string>& users)
{
    // gpg complains about a home that others can enter, so this comes before the first gpg call.
    std::filesystem::permissions(home.path, std::filesystem::perms::owner_all);
    const auto wanted = [&](const std::string& user) {
        return users.empty() || std::find(users.begin(), users.end(), user) != users.end();
    };
    const auto make = [&](const std::string& user, const std::string& usage, const std::string& expiry) {
        if (wanted(user)) {
            gpg(home.path, {"--quick-gen-key", user + " <" + email_of(user) + ">", "rsa3072", usage, expiry});
        }
    };
    make("release", "sign", "never");
    make("foreign", "sign", "never");
    make("short-lived", "sign", "1d");
    // This primary key may only certify, so signing as this user has to fall to the subkey added
    // below.
    make("subkeyed", "cert", "never");
    make("revoked-later", "sign", "never");
    if (wanted("subkeyed")) {
        gpg(home.path, {"--quick-add-key", fingerprint_of(home.path, "subkeyed"), "rsa3072", "sign", "never"});
    }
}

throwaway_keys::~throwaway_keys()
{
    // gpg leaves an agent running for the home. It is stopped here because `home` is destroyed
    // only after this body has run.
    run_program("gpgconf", {"--homedir", home.path.string(), "--kill", "gpg-agent"});
}

void throwaway_keys::revoke(const std::string& user) const
{
    // gpg keeps the certificate with a ':' before its armour, so that it is
    // not imported by accident.
    auto certificate = read_bytes(home.path / "openpgp-revocs.d" / (fingerprint_of(home.path, user) + ".rev"));
    const auto armour = certificate.find(":-----BEGIN");
    if (armour == std::string::npos) {
        throw std::runtime_error("no revocation certificate for " + user);
    }
    // Removes just the ':' so that gpg can read the armour again.
    certificate.erase(armour, 1);
    const auto file = home.path / "revocation.asc";
    write_bytes(file, certificate);
    gpg(home.path, {"--import", file.string()});
}

std::string throwaway_keys::public_key(const std::string& user, bool armoured) const
{
    const auto file = home.path / (user + ".key");
    // In batch mode gpg does not overwrite an existing output file, so an earlier export has to go
    // first. Removing a file that is not there is no error.
    std::filesystem::remove(file);
    gpg(home.path, {armoured ? "--armor" : "--no-armor", "--output", file.string(), "--export", email_of(user)});
    return read_bytes(file);
}

std::string throwaway_keys::sign(const std::string& user, const std::string& data,
                                 const std::vector<std::string>& options) const
{
    const auto input = home.path / "data";
    const auto output = home.path / "data.sig";
    write_bytes(input, data);
    std::filesystem::remove(output);
    std::vector<std::string> arguments{"--local-user", email_of(user), "--output", output.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--detach-sign", input.string()});
    gpg(home.path, arguments);
    return read_bytes(output);
}

signature_layout layout_of(const std::string& signature)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(signature.at(at)); };
    signature_layout layout;
    // Bit 0x40 marks the new packet format, where the first length byte tells how many there are:
    // one, two or five, so the body starts at 2, 3 or 6. In the old format the low two bits give
    // 1, 2 or 4 length bytes: a first byte of 0x89 gives 1 + 2 = 3.
    if (byte(0) & 0x40) {
        layout.body = byte(1) < 192 ? 2 : byte(1) < 224 ? 3 : 6;
    } else {
        layout.body = 1 + (std::size_t{1} << (byte(0) & 3));
    }
    // Four single bytes (version, type, key algorithm, hash algorithm) come before the two-byte
    // count. With a body at 3, 29 hashed and 10 unhashed bytes, hashed_end is 38, the unhashed
    // part is 40 to 50 and the digest bytes are at 50 and 51.
    const auto hashed = std::size_t{byte(layout.body + 4)} << 8 | byte(layout.body + 5);
    layout.hashed_end = layout.body + 6 + hashed;
    const auto unhashed = std::size_t{byte(layout.hashed_end)} << 8 | byte(layout.hashed_end + 1);
    layout.unhashed_begin = layout.hashed_end + 2;
    layout.unhashed_end = layout.unhashed_begin + unhashed;
    layout.digest_start = layout.unhashed_end;
    return layout;
}
