// The signature check of a release's checksum list: keys and signatures made
// with gpg for the test, each kind of signature that must pass, and the ways
// one can be wrong that must each be refused with a reason.

#include "throwaway_keys.hpp"
#include "release_checks/openpgp_key.hpp"
#include "release_checks/release_check.hpp"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using release_checks::signature_problem;
using release_checks::signature_problem_at;

const std::string sums = "2f6a0b3c5e8d1f4a7b9c0d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0e1f2a  yt-dlp\n"
                         "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d9c8b7a6f5e4d3c2b1a0f9e8d  yt-dlp.exe\n";

// The cast is needed because a finer clock time does not convert to sys_seconds by itself; it
// drops the fraction of a second.
std::chrono::sys_seconds now()
{
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// The key set is made once for the suite, as gpg has to generate several RSA key pairs for it. All
// tests here share one gpg home, so a test that changes a key for good must use a user that no
// other test relies on, as the revocation test does with "revoked-later".
class ReleaseSignature : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keys = std::make_unique<throwaway_keys>(); }
    // Resetting here runs the destructor, which starts gpgconf to end the agent, before static
    // objects are torn down at program exit.
    static void TearDownTestSuite() { keys.reset(); }
    static std::unique_ptr<throwaway_keys> keys;
};
std::unique_ptr<throwaway_keys> ReleaseSignature::keys;

TEST_F(ReleaseSignature, GoodSignaturesPassBinaryOrArmouredWithSha256OrSha512)
{
    struct signer_case {
        const char* user;
        std::vector<std::string> options;
    };
    // Each row is checked with both forms of the key, so four option lists give eight checks. The
    // trace text relies on the layout of the lists: the digest name stands last, and "--armor",
    // where given, first. The last row with the binary key reads "release SHA512 armoured, binary
    // key".
    const std::vector<signer_case> cases = {
        {"release", {"--digest-algo", "SHA256"}},
        {"release", {"--digest-algo", "SHA512"}},
        {"release", {"--armor", "--digest-algo", "SHA256"}},
        {"release", {"--armor", "--digest-algo", "SHA512"}},
    };
    for (const auto& [user, options] : cases) {
        const auto signature = keys->sign(user, sums, options);
        for (const bool armoured_key : {true, false}) {
            SCOPED_TRACE(std::string(user) + " " + options.back() + (options.front() == "--armor" ? " armoured" : "")
                         + (armoured_key ? ", armoured key" : ", binary key"));
            EXPECT_EQ(signature_problem(sums, signature, keys->public_key(user, armoured_key)), std::nullopt);
        }
    }
}

TEST_F(ReleaseSignature, SignaturesThatAreNotTheReleaseKeysOverThisFileAreRefused)
{
    const auto key = keys->public_key("release");
    auto changed = sums;
    // Turns the character at index 10 from '8' (0x38) into '9' (0x39). The list stays well formed,
    // with a hash of 64 hex digits, so its layout gives no ground for refusing it.
    changed[10] ^= 1;
    struct refused_case {
        const char* what;
        std::string data;
        std::string signature;
    };
    // The garbage row passes its length, 10 (three bytes and seven letters), because the text
    // holds a zero byte at which a plain C string would end. The two signatures in one row are
    // each good alone; it is their joining that must be refused.
    const std::vector<refused_case> cases = {
        {"a byte of the file changed", changed, keys->sign("release", sums)},
        {"a line added to the file", sums + "00  evil\n", keys->sign("release", sums)},
        {"a foreign key's signature", sums, keys->sign("foreign", sums)},
        {"a SHA-1 signature", sums, keys->sign("release", sums, {"--digest-algo", "SHA1"})},
        {"a text-mode signature", sums, keys->sign("release", sums, {"--textmode"})},
        {"two signatures", sums, keys->sign("release", sums) + keys->sign("release", sums)},
        {"the key instead of a signature", sums, key},
        {"no signature", sums, ""},
        {"garbage", sums, std::string("\x89\x01\x00garbage", 10)},
        {"armour without its body", sums, "-----BEGIN PGP SIGNATURE-----\n\n-----END PGP SIGNATURE-----\n"},
    };
    for (const auto& [what, data, signature] : cases) {
        SCOPED_TRACE(what);
        const auto problem = signature_problem(data, signature, key);
        // The wording is left open here. The check must give a reason, and an empty text does not
        // count as one.
        ASSERT_TRUE(problem.has_value());
        EXPECT_FALSE(problem->empty());
    }
}

// What gpgv refuses is refused, for the same reason: signatures whose value
// is genuine (made by make_signatures.py, or by gpg) but whose times,
// subpackets or signing key gpgv will not take.
TEST_F(ReleaseSignature, WhatGpgvRefusesIsRefused)
{
    const TempDir folder;
    const auto made = folder.path / "made";
    write_bytes(folder.path / "sums", sums);
    std::string output;
    // The script gets the folder to write to and the file to sign. What it printed is shown only
    // when it ends with a status other than 0.
    ASSERT_EQ(run_program("python3",
                          {(std::filesystem::path(TEST_SOURCE_DIR) / "ytdlp" / "make_signatures.py").generic_string(),
                           made.string(), (folder.path / "sums").string()},
                          &output),
              0)
        << output;
    const auto key = read_bytes(made / "key.pgp");
    // The control for the table below: a signature from the same script passes, so a refusal there
    // comes from what is special about that signature and not from how the script builds its
    // packets.
    ASSERT_EQ(signature_problem(sums, read_bytes(made / "good.sig"), key), std::nullopt)
        << "the script's signatures are sound";
    struct refused_case {
        const char* what;
        std::string signature;
        std::string key;
        std::string problem;
    };
    // The exact reason is compared, so a signature refused on other grounds than the one its row
    // is about fails the test. The "subkeyed" primary key may only certify, which makes gpg sign
    // with the subkey.
    const std::vector<refused_case> cases = {
        {"made before its key", read_bytes(made / "before-key.sig"), key,
         "the signature is older than the release key"},
        {"by a key made in the future", read_bytes(made / "by-future-key.sig"), read_bytes(made / "future-key.pgp"),
         "the release key was made in the future: the clock is wrong or the key is not genuine"},
        {"its issuer's fingerprint only in the unsigned area", read_bytes(made / "fingerprint-unhashed.sig"), key,
         "the signature was not made by the release key"},
        {"an unknown critical subpacket in the unsigned area", read_bytes(made / "critical-unhashed.sig"), key,
         "the signature carries a critical condition that is not understood"},
        // Subkeys are never taken, bound or not: yt-dlp's key has none.
        {"by a signing subkey", keys->sign("subkeyed", sums), keys->public_key("subkeyed"),
         "the signature was not made by the release key"},
    };
    for (const auto& [what, signature, signer, problem] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(signature_problem(sums, signature, signer), problem);
    }
}

TEST_F(ReleaseSignature, ArmourWithAWrongChecksumIsRefused)
{
    const auto key = keys->public_key("release");
    auto signature = keys->sign("release", sums, {"--armor"});
    // Finds the armour's checksum line, the one that starts with '='. Base64 padding cannot match,
    // since it ends a group of four and so never starts a line. With no such line the assertion
    // stops the test before npos + 2 would wrap round to index 1.
    const auto checksum = signature.find("\n=");
    ASSERT_NE(checksum, std::string::npos);
    ASSERT_EQ(signature_problem(sums, signature, key), std::nullopt);
    // The match is at the line break, so + 1 is the '=' and + 2 the first checksum character.
    // Choosing 'B' when it is already 'A' makes sure that it changes, and both are valid base64,
    // so only the checksum's value is wrong.
    signature[checksum + 2] = signature[checksum + 2] == 'A' ? 'B' : 'A';
    EXPECT_NE(signature_problem(sums, signature, key), std::nullopt);
}

// A signature made for `signed_data`, its digest's first two bytes made to fit
// `other_data`: only the RSA check itself can tell.
TEST_F(ReleaseSignature, ASignatureForOtherDataWithAFittingDigestStartIsRefused)
{
    const auto key = keys->public_key("release");
    for (const char* hash : {"SHA256", "SHA512"}) {
        SCOPED_TRACE(hash);
        auto signature = keys->sign("release", sums, {"--digest-algo", hash});
        const auto layout = layout_of(signature);
        const std::string other = "0000000000000000000000000000000000000000000000000000000000000000  yt-dlp\n";
        // Computes the digest as OpenPGP does for a version 4 signature: the file's bytes, then
        // the signature's own hashed part, then a six-byte trailer. The order matters; with
        // another order the two bytes planted below would not fit `other`.
        QCryptographicHash digest(std::string_view(hash) == "SHA256" ? QCryptographicHash::Sha256
                                                                      : QCryptographicHash::Sha512);
        digest.addData(QByteArrayView(other.data(), static_cast<qsizetype>(other.size())));
        // Runs from the first byte of the packet's body to the end of the hashed subpackets,
        // without the packet header, which is not hashed.
        const auto hashed_part = signature.substr(layout.body, layout.hashed_end - layout.body);
        digest.addData(QByteArrayView(hashed_part.data(), static_cast<qsizetype>(hashed_part.size())));
        const auto size = static_cast<std::uint32_t>(hashed_part.size());
        // The trailer is 04 FF and the hashed part's length in four bytes, highest first. A hashed
        // part of 35 bytes would give 04 FF 00 00 00 23.
        const char trailer[] = {'\x04', '\xFF', static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                static_cast<char>(size >> 8), static_cast<char>(size)};
        digest.addData(QByteArrayView(trailer, 6));
        const auto result = digest.result();
        // Overwrites the two digest bytes in place, so no length in the packet has to change. The
        // RSA value behind them still belongs to `sums`.
        signature[layout.digest_start] = result[0];
        signature[layout.digest_start + 1] = result[1];
        EXPECT_EQ(signature_problem(other, signature, key),
                  "the signature does not match the file: it was changed or not signed by the release key");
    }
}

TEST_F(ReleaseSignature, ExpiredKeysAndSignaturesAreRefused)
{
    const auto short_lived = keys->public_key("short-lived");
    const auto by_short_lived = keys->sign("short-lived", sums);
    // The key lasts one day. Handing the check a time 48 hours ahead puts it a day past the expiry
    // without waiting, and the same signature passing at the present time shows that only the
    // clock makes the difference.
    EXPECT_EQ(signature_problem_at(sums, by_short_lived, short_lived, now()), std::nullopt);
    EXPECT_EQ(signature_problem_at(sums, by_short_lived, short_lived, now() + 48h),
              "the release key has expired");

    const auto key = keys->public_key("release");
    // The other way round: a key without an expiry and a signature that lasts one day. The reason
    // must name the signature and not the key.
    const auto expiring = keys->sign("release", sums, {"--default-sig-expire", "1d"});
    EXPECT_EQ(signature_problem_at(sums, expiring, key, now()), std::nullopt);
    EXPECT_EQ(signature_problem_at(sums, expiring, key, now() + 48h), "the signature has expired");
}

TEST_F(ReleaseSignature, ARevokedKeysSignaturesAreRefused)
{
    // Signed before the revocation. The signature stays the same and only the exported key
    // changes: public_key exports again on each call, so the second export carries the revocation.
    const auto signature = keys->sign("revoked-later", sums);
    ASSERT_EQ(signature_problem(sums, signature, keys->public_key("revoked-later")), std::nullopt);
    keys->revoke("revoked-later");
    EXPECT_EQ(signature_problem(sums, signature, keys->public_key("revoked-later")),
              "the release key has been revoked");
}

TEST(PinnedReleaseKey, TheShippedYtDlpKeyIsReadAsOneRsaSigningKey)
{
    const auto key = release_checks::read_pinned_key(
        read_bytes(std::filesystem::path(TEST_SOURCE_DIR) / ".." / "scripts" / "keys" / "yt-dlp-release.asc"));
    // Stops with the reader's own reason when the key cannot be read. This and the next assertion
    // must come before front(), which needs a list that is not empty.
    ASSERT_TRUE(key.key.has_value()) << key.problem;
    ASSERT_FALSE(key.key->keys.empty());
    const auto& primary = key.key->keys.front();
    const release_checks::key_id expected{0x57, 0xCF, 0x65, 0x93, 0x3B, 0x5A, 0x75, 0x81};
    EXPECT_EQ(primary.id, expected);
    // The modulus is held as bytes, so 4096 bits are exactly 512 bytes, with no leading zero byte
    // counted in.
    EXPECT_EQ(primary.modulus.size() * 8, 4096u);
    EXPECT_TRUE(primary.signs);
    EXPECT_FALSE(primary.revoked);
    EXPECT_EQ(primary.expires, std::nullopt);
}

}  // namespace
