// The one file taken out of a release's zip archive, and the version read
// from a Windows program's bytes: archives and programs written by the Python
// scripts beside this file, good ones and ones made to mislead or damaged.

#include "support/media_fixtures.hpp"
#include "throwaway_keys.hpp"
#include "release_checks/release_check.hpp"

#include <gtest/gtest.h>

namespace {

using release_checks::pe_file_version;
using release_checks::unzip_single_file;

// TEST_SOURCE_DIR has to be a string literal set by the build, so the scripts are found whatever
// folder the tests run in.
const std::filesystem::path scripts = std::filesystem::path(TEST_SOURCE_DIR) / "ytdlp";

// Returns void because ASSERT_EQ leaves the function with a plain return. That ends only this
// helper: called from SetUp, the recorded fatal failure makes GoogleTest skip the test body, but a
// test body that gets here through program() carries on.
void python(const std::vector<std::string>& arguments)
{
    std::string output;
    ASSERT_EQ(run_program("python3", arguments, &output), 0) << output;
}

// GoogleTest builds a new fixture object for each test, so the archives are written afresh every
// time and no test sees files another one unpacked.
class ReleaseZip : public ::testing::Test {
protected:
    void SetUp() override { python({(scripts / "make_zips.py").generic_string(), zips().string()}); }
    // A level below folder.path, where the tests unpack, so an unpacked file cannot collide with
    // an archive.
    std::filesystem::path zips() const { return folder.path / "zips"; }
    TempDir folder;
};

TEST_F(ReleaseZip, ThePlainFileIsUnpackedWhole)
{
    struct good_case {
        const char* archive;
        const char* entry;
    };
    for (const auto& [archive, entry] : {good_case{"good.zip", "deno"}, good_case{"from-windows.zip", "deno.exe"}}) {
        SCOPED_TRACE(archive);
        const auto destination = folder.path / entry;
        EXPECT_EQ(unzip_single_file(zips() / archive, entry, destination, 1 << 20), std::nullopt);
        // The expected text is 26 bytes repeated 20 times, 520 in all: far below the limit of 1 <<
        // 20 (1048576), but above the limit of 100 that the next test sets for the same archive.
        EXPECT_EQ(read_bytes(destination), [] {
            std::string deno;
            for (int i = 0; i < 20; ++i) deno += "#!/bin/sh\necho deno 2.5.4\n";
            return deno;
        }());
    }
}

TEST_F(ReleaseZip, MisleadingOrDamagedArchivesLeaveNothing)
{
    struct refused_case {
        const char* archive;
        const char* entry;
        std::uintmax_t max_bytes;
        const char* problem;  // a part of the reason given
    };
    // good.zip unpacks in the test above, so its rows here fail only through the changed limit or
    // entry name. path-in-name.zip is asked for twice: "deno" must not match an entry stored under
    // a path, and "bin/deno" is refused as a name.
    const refused_case cases[] = {
        {"symlink.zip", "deno", 1 << 20, "link"},
        {"folder.zip", "deno", 1 << 20, "folder"},
        {"device.zip", "deno", 1 << 20, "device"},
        {"path-in-name.zip", "deno", 1 << 20, "no file named deno"},
        {"oversized.zip", "deno", 1 << 20, "larger"},
        {"good.zip", "deno", 100, "larger"},
        {"duplicate.zip", "deno", 1 << 20, "more than once"},
        {"not-a-zip.zip", "deno", 1 << 20, "not a zip"},
        {"truncated.zip", "deno", 1 << 20, "not a zip"},
        {"damaged.zip", "deno", 1 << 20, "checksum"},
        {"good.zip", "missing", 1 << 20, "no file named missing"},
        {"good.zip", "../deno", 1 << 20, "not a plain file name"},
        {"path-in-name.zip", "bin/deno", 1 << 20, "not a plain file name"},
        {"missing.zip", "deno", 1 << 20, "not a zip"},
    };
    for (const auto& [archive, entry, max_bytes, problem] : cases) {
        SCOPED_TRACE(std::string(archive) + " " + entry);
        const auto destination = folder.path / "unpacked";
        const auto result = unzip_single_file(zips() / archive, entry, destination, max_bytes);
        // Fatal, because the next line reads through the optional, which is undefined when it is
        // empty. The remaining rows are then not run.
        ASSERT_TRUE(result.has_value());
        EXPECT_NE(result->find(problem), std::string::npos) << *result;
        // symlink_status does not follow links, so even a link to nowhere left at the destination
        // counts as existing. All rows share this destination, so a leftover would fail later rows
        // too.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(destination)));
    }
}

TEST_F(ReleaseZip, AFileAlreadyAtTheDestinationIsLeftAlone)
{
    const auto destination = folder.path / "deno";
    write_bytes(destination, "the copy in place");
    EXPECT_NE(unzip_single_file(zips() / "good.zip", "deno", destination, 1 << 20), std::nullopt);
    EXPECT_EQ(read_bytes(destination), "the copy in place");
}

class WindowsProgramVersion : public ::testing::Test {
protected:
    std::filesystem::path program(const std::vector<std::string>& options)
    {
        // The counter gives each call its own file, program0.exe, then program1.exe, since one
        // test makes several programs in the same folder.
        const auto file = folder.path / ("program" + std::to_string(count++) + ".exe");
        std::vector<std::string> arguments{(scripts / "make_pe.py").generic_string(), file.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        python(arguments);
        return file;
    }
    TempDir folder;
    int count = 0;
};

TEST_F(WindowsProgramVersion, TheVersionResourceGivesTheVersion)
{
    using ytdlp::ytdlp_version;
    struct version_case {
        std::vector<std::string> options;
        std::optional<ytdlp_version> expected;
    };
    // A missing fourth number reads as 0, and the product version is used when the file version is
    // absent or unreadable. "2.5.4" has three numbers and still gives nothing.
    const std::vector<version_case> cases = {
        {{"--file-version", "2025.10.22", "--product-version", "2025.10.22"}, ytdlp_version{2025, 10, 22, 0}},
        {{"--file-version", "2025.10.22.123456"}, ytdlp_version{2025, 10, 22, 123456}},
        {{"--product-version", "2026.01.02"}, ytdlp_version{2026, 1, 2, 0}},
        {{"--file-version", "not a version", "--product-version", "2026.01.02"}, ytdlp_version{2026, 1, 2, 0}},
        {{"--file-version", "2.5.4"}, std::nullopt},
        {{}, std::nullopt},
        {{"--resource-type", "3", "--file-version", "2025.10.22"}, std::nullopt},
    };
    for (const auto& [options, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        EXPECT_EQ(pe_file_version(program(options)), expected);
    }
}

TEST_F(WindowsProgramVersion, DamagedProgramsGiveNothing)
{
    // The version text is a readable one in every row, so an empty result comes from the damage
    // alone.
    for (const char* damage : {"truncated", "data-size-huge", "entry-offset-outside", "directory-loop", "block-length-huge",
                               "resource-address-outside", "section-offset-outside", "pe-offset-outside"}) {
        SCOPED_TRACE(damage);
        EXPECT_EQ(pe_file_version(program({"--file-version", "2025.10.22", "--damage", damage})), std::nullopt);
    }
    const auto not_a_program = folder.path / "text.exe";
    // Starts with the two letters that open a Windows program but ends after 19 bytes, well short
    // of the 64-byte DOS header.
    write_bytes(not_a_program, "MZ but nothing more");
    EXPECT_EQ(pe_file_version(not_a_program), std::nullopt);
    EXPECT_EQ(pe_file_version(folder.path / "missing.exe"), std::nullopt);
}

// Every length the program can be cut to, and every byte set to 0xFF: what
// comes out may be the version or nothing, but the reading never goes past
// the bytes (checked by the sanitizer build).
TEST_F(WindowsProgramVersion, CutOrOverwrittenProgramsAreReadWithinTheirBytes)
{
    const auto good = read_bytes(program({"--file-version", "2025.10.22"}));
    const auto damaged = folder.path / "damaged.exe";
    // Starts at 0, an empty file, and stops one byte short of the whole program. Each overwritten
    // copy is made from the intact bytes, so it differs from them in one place at most.
    for (std::size_t at = 0; at < good.size(); ++at) {
        write_bytes(damaged, good.substr(0, at));
        const auto cut = pe_file_version(damaged);
        // A cut leaves the remaining bytes unchanged, so any version found must be the full one.
        // The extra parentheses keep the preprocessor from splitting the macro's argument at the
        // commas in the braces.
        EXPECT_TRUE(!cut || *cut == (ytdlp::ytdlp_version{2025, 10, 22, 0})) << "cut at " << at;
        auto overwritten = good;
        overwritten[at] = '\xFF';
        write_bytes(damaged, overwritten);
        const auto changed = pe_file_version(damaged);
        // Looser than the check for cuts: only the year is compared, so an overwritten byte may
        // alter the other parts of the version.
        EXPECT_TRUE(!changed || changed->year == 2025) << "byte " << at;
    }
}

}  // namespace
