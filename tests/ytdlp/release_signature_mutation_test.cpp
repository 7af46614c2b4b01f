// Thousands of damaged copies of a good signature, of its key and of the
// signed file, made the same way every run: bits flipped, bytes set to the
// values that packet and subpacket lengths switch on, bytes inserted, the
// input cut short. None may pass the check, except where the damage is in
// what OpenPGP leaves unsigned (the signature's unhashed subpackets, the
// key file's parts after the primary key), and none may crash it; the
// sanitizer build runs them under AddressSanitizer and UBSan.

#include "throwaway_keys.hpp"
#include "release_checks/release_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using release_checks::signature_problem;

struct mutation {
    std::string bytes;
    std::size_t first = 0;  // the changed bytes: [first, last)
    std::size_t last = 0;
    bool cut_or_grown = false;
};

// Calls `check` with every mutation of `original`.
void for_each_mutation(const std::string& original, const std::function<void(const mutation&)>& check)
{
    for (std::size_t at = 0; at < original.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            auto bytes = original;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            check({bytes, at, at + 1, false});
        }
        for (const int value : {0x00, 0x01, 0x7F, 0x80, 0xBF, 0xC0, 0xDF, 0xE0, 0xFE, 0xFF}) {
            auto bytes = original;
            if (static_cast<unsigned char>(bytes[at]) != static_cast<unsigned char>(value)) {
                bytes[at] = static_cast<char>(value);
                check({bytes, at, at + 1, false});
            }
        }
        check({original.substr(0, at), at, original.size(), true});
        auto grown = original;
        grown.insert(at, 1, '\xC0');
        check({grown, at, at + 1, true});
    }
}

class SignatureMutations : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        keys = std::make_unique<throwaway_keys>(std::vector<std::string>{"release"});
        key = keys->public_key("release", false);
        armoured_key = keys->public_key("release");
        signature = keys->sign("release", data);
        armoured_signature = keys->sign("release", data, {"--armor", "--digest-algo", "SHA512"});
    }
    static void TearDownTestSuite() { keys.reset(); }

    static inline const std::string data = "5d8bd6b8e8b0c3a4f51a6e13b16ea1f5f3c7e0d47e2ec0d9c3c8a8f5f5e6c1b2  yt-dlp\n";
    static std::unique_ptr<throwaway_keys> keys;
    static std::string key, armoured_key, signature, armoured_signature;
};
std::unique_ptr<throwaway_keys> SignatureMutations::keys;
std::string SignatureMutations::key, SignatureMutations::armoured_key, SignatureMutations::signature,
    SignatureMutations::armoured_signature;

TEST_F(SignatureMutations, TheUnchangedInputsPass)
{
    EXPECT_EQ(signature_problem(data, signature, key), std::nullopt);
    EXPECT_EQ(signature_problem(data, armoured_signature, armoured_key), std::nullopt);
}

TEST_F(SignatureMutations, ADamagedSignaturePassesOnlyWhereItsUnsignedPartWasChanged)
{
    const auto layout = layout_of(signature);
    std::size_t checked = 0;
    for_each_mutation(signature, [&](const mutation& changed) {
        ++checked;
        const bool unsigned_part = !changed.cut_or_grown && changed.first >= layout.unhashed_begin
                                   && changed.last <= layout.unhashed_end;
        if (!unsigned_part) {
            ASSERT_NE(signature_problem(data, changed.bytes, key), std::nullopt)
                << "passed with byte " << changed.first << " changed";
        } else {
            signature_problem(data, changed.bytes, key);
        }
    });
    EXPECT_GT(checked, signature.size() * 8);
}

TEST_F(SignatureMutations, ADamagedArmouredSignatureNeverPasses)
{
    for_each_mutation(armoured_signature, [&](const mutation& changed) {
        // Blank space at the end of a line or of the text is no change.
        const bool white_space_only = changed.cut_or_grown
                                      && armoured_signature.find_first_not_of(" \t\r\n", changed.first)
                                             == std::string::npos;
        if (!white_space_only) {
            ASSERT_NE(signature_problem(data, changed.bytes, armoured_key), std::nullopt)
                << "passed with byte " << changed.first << " changed:\n" << changed.bytes;
        }
    });
}

TEST_F(SignatureMutations, ADamagedPrimaryKeyNeverPasses)
{
    // The key file starts with the primary key's packet (old format, two
    // length bytes); what follows it is not signed by the signature.
    ASSERT_EQ(static_cast<unsigned char>(key[0]), 0x99);
    const std::size_t key_end =
        3 + (std::size_t{static_cast<unsigned char>(key[1])} << 8 | static_cast<unsigned char>(key[2]));
    for_each_mutation(key, [&](const mutation& changed) {
        if (changed.first < key_end) {
            ASSERT_NE(signature_problem(data, signature, changed.bytes), std::nullopt)
                << "passed with byte " << changed.first << " of the key changed";
        } else {
            signature_problem(data, signature, changed.bytes);
        }
    });
}

TEST_F(SignatureMutations, ADamagedFileNeverPasses)
{
    for_each_mutation(data, [&](const mutation& changed) {
        ASSERT_NE(signature_problem(changed.bytes, signature, key), std::nullopt)
            << "passed with byte " << changed.first << " of the file changed";
    });
}

}  // namespace
