// The checksum a release's list gives for one file, and a file's own.

#include "support/media_fixtures.hpp"
#include "throwaway_keys.hpp"
#include "release_checks/release_check.hpp"

#include <gtest/gtest.h>

namespace {

using release_checks::file_sha256;
using release_checks::listed_sha256;

// Two different hashes of the right length, 64 hex digits each. Dropping the first character of
// `a` leaves 63, the "too short" of the cases below.
const std::string a = std::string(64, 'a');
const std::string b = std::string(63, 'b') + "c";

TEST(ListedSha256, OnlyTheOneLineNamingExactlyThatFileCounts)
{
    struct sums_case {
        const char* what;
        std::string sums;
        const char* name;
        std::optional<std::string> expected;
    };
    // The rules the rows fix: 64 hex digits, then a space, then a space or '*', then exactly the
    // name. The hash comes back in lower case, so 64 times 'F' gives 'f'. A second line for the
    // name spoils the answer even when both hashes agree, and so does a malformed line for it
    // beside a good one.
    const std::vector<sums_case> cases = {
        {"text mode", a + "  yt-dlp\n" + b + "  yt-dlp.exe\n", "yt-dlp", a},
        {"binary mode", a + " *yt-dlp\n" + b + " *yt-dlp.exe\n", "yt-dlp.exe", b},
        {"upper case, CRLF, no final line end", a + "  x\r\n" + std::string(64, 'F') + "  yt-dlp", "yt-dlp",
         std::string(64, 'f')},
        {"names that only begin or end alike", a + "  yt-dlp_linux\n" + b + "  my-yt-dlp\n", "yt-dlp", std::nullopt},
        {"listed twice", a + "  yt-dlp\n" + b + "  yt-dlp\n", "yt-dlp", std::nullopt},
        {"listed twice alike", a + "  yt-dlp\n" + a + " *yt-dlp\n", "yt-dlp", std::nullopt},
        {"a hash too short", a.substr(1) + "  yt-dlp\n", "yt-dlp", std::nullopt},
        {"a hash that is not hex", std::string(63, 'a') + "g  yt-dlp\n", "yt-dlp", std::nullopt},
        {"a good line and a broken one", a + "  yt-dlp\n" + std::string(64, 'z') + "  yt-dlp\n", "yt-dlp",
         std::nullopt},
        {"one space only", a + " yt-dlp\n", "yt-dlp", std::nullopt},
        {"a name with a space after it", a + "  yt-dlp \n", "yt-dlp", std::nullopt},
        {"an empty name", a + "  \n", "", std::nullopt},
        {"an empty list", "", "yt-dlp", std::nullopt},
    };
    for (const auto& [what, sums, name, expected] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(listed_sha256(sums, name), expected);
    }
}

TEST(ListedSha256, AListForOneFileGivesItsOneHashWhateverItsLayout)
{
    struct sums_case {
        const char* what;
        std::string sums;
        std::optional<std::string> expected;
    };
    // With no name to look for, the hash is recognised by its form alone, wherever it stands.
    // Unlike above, repeating the same hash does no harm; two different ones leave no answer. A
    // word of 65 hex digits must not be cut down to its first 64.
    const std::vector<sums_case> cases = {
        {"sha256sum's line", a + "  deno-x86_64-unknown-linux-gnu.zip\n", a},
        {"a Windows tool's table",
         "\r\nAlgorithm       Hash  Path\r\n---------       ----  ----\r\nSHA256          " + std::string(64, 'F') +
             "  D:\\a\\deno\\deno-x86_64-pc-windows-msvc.zip\r\n",
         std::string(64, 'f')},
        {"a Windows tool's list", "\r\nAlgorithm : SHA256\r\nHash      : " + b + "\r\nPath      : D:\\deno.zip\r\n", b},
        {"the same hash twice", a + "  x\n" + a + " *x\n", a},
        {"two hashes", a + "  x\n" + b + "  y\n", std::nullopt},
        {"a hash too short", a.substr(1) + "  x\n", std::nullopt},
        {"a longer hex word", a + "0  x\n", std::nullopt},
        {"an empty list", "", std::nullopt},
    };
    for (const auto& [what, sums, expected] : cases) {
        SCOPED_TRACE(what);
        // Passing nullopt as the name is what selects this way of reading; an empty name, as in
        // the test above, is a name that matches nothing.
        EXPECT_EQ(listed_sha256(sums, std::nullopt), expected);
    }
}

TEST(FileSha256, TheHashOfTheFilesBytesInLowerCaseHex)
{
    TempDir folder;
    write_bytes(folder.path / "abc", "abc");
    write_bytes(folder.path / "empty", "");
    // The well-known SHA-256 values of "abc" and of no bytes at all.
    EXPECT_EQ(file_sha256(folder.path / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(file_sha256(folder.path / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A path that cannot be read as a file must give nothing. The hash of an empty file, as two
    // lines above, would wrongly look like a real answer.
    EXPECT_EQ(file_sha256(folder.path / "missing"), std::nullopt);
    EXPECT_EQ(file_sha256(folder.path), std::nullopt);
}

}  // namespace
