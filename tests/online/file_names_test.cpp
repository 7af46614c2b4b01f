// Names of the files the online job writes: made from any title, fitted to
// the file system, never taking a name that is already there.

#include "online/file_names.hpp"
#include "online/free_name.hpp"
#include "support/media_fixtures.hpp"

#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <vector>

namespace {

std::size_t utf16_units(const std::string& utf8)
{
    return static_cast<std::size_t>(QString::fromStdString(utf8).size());
}

// True when `utf8` decodes without a replacement character.
bool whole_characters(const std::string& utf8)
{
    return !QString::fromStdString(utf8).contains(QChar::ReplacementCharacter);
}

std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(StemFromTitle, KeepsWhatAnyFileSystemTakesAndReplacesTheRest)
{
    const struct {
        const char* title;
        const char* stem;
    } cases[] = {
        {"Tiny Tone (1)", "Tiny Tone (1)"},
        {"Rock/Roll: Why? ..\\Live", "Rock_Roll_ Why_ .._Live"},
        {"a<b>c\"d|e*f", "a_b_c_d_e_f"},
        {"line\nbreak\ttab", "line break tab"},
        {"  ..hidden name.. ", "hidden name"},
        {"..", "audio"},
        {"", "audio"},
        {"CON", "_CON"},
        {"com7.txt", "_com7.txt"},
        {"Console", "Console"},
        {"日本語のタイトル 🎵", "日本語のタイトル 🎵"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(online::stem_from_title(c.title), c.stem) << c.title;
    }
}

TEST(FitName, ShortensTheStemAtACharacterBoundaryAndKeepsTheTailWhole)
{
    const online::name_limits linux_limits{};
    const struct {
        const char* what;
        std::string stem;
        std::string tail;
    } cases[] = {
        {"ascii", repeat("a", 300), ".mp3"},
        {"cjk", repeat("日", 300), " (2).flac"},
        {"emoji", repeat("🎵", 100), ".aiff"},
        {"mixed", repeat("aé日🎵", 40), ".m4a"},
        {"cut leaves a dot", repeat("a", 250) + "......bbbb", ".wav"},
    };
    for (const auto& c : cases) {
        const auto name = online::fit_name(c.stem, c.tail, linux_limits);
        EXPECT_LE(name.size(), 255u) << c.what;
        EXPECT_GE(name.size(), 255u - 4 - c.tail.size()) << c.what << ": shortened more than needed";
        EXPECT_TRUE(whole_characters(name)) << c.what;
        EXPECT_TRUE(name.ends_with(c.tail)) << c.what;
        const auto stem = name.substr(0, name.size() - c.tail.size());
        EXPECT_FALSE(stem.ends_with('.') || stem.ends_with(' ')) << c.what;
        EXPECT_TRUE(c.stem.starts_with(stem)) << c.what;
    }
    EXPECT_EQ(online::fit_name("short", ".mp3", linux_limits), "short.mp3");
    const auto full_tail = repeat("x", 251) + ".mp3";
    EXPECT_EQ(online::fit_name(repeat("a", 300), full_tail, linux_limits), full_tail)
        << "a tail that leaves no room keeps itself whole";
}

TEST(FitName, WindowsCountsUtf16UnitsAndKeepsThePathWithinItsLimit)
{
    // 255 units fit CJK titles three times longer than 255 bytes would.
    const auto wide = online::fit_name(repeat("日", 300), ".mp3", online::windows_name_limits(20));
    EXPECT_EQ(utf16_units(wide), 259u - 21u);
    // Emoji take two units each and are never split.
    const auto emoji = online::fit_name(repeat("🎵", 200), ".mp3", online::windows_name_limits(10));
    EXPECT_LE(utf16_units(emoji), 255u);
    EXPECT_TRUE(whole_characters(emoji));
    // A deep folder still leaves a name of useful length.
    EXPECT_EQ(online::windows_name_limits(250).utf16_units, 64u);
}

TEST(ClaimFreeName, NumbersTheNameUntilItIsFreeAndReplacesNothing)
{
    TempDir folder;
    std::ofstream(folder.path / "Intro.mp3") << "mine";
    std::filesystem::create_directory(folder.path / "Intro (2).mp3");
#ifdef _WIN32
    // Links need a privilege on Windows (and are not implemented by Wine).
    std::ofstream(folder.path / "Intro (3).mp3") << "mine too";
#else
    std::filesystem::create_symlink(folder.path / "nowhere", folder.path / "Intro (3).mp3");
#endif

    const auto claimed = online::claim_free_name(folder.path, "Intro", "mp3");
    EXPECT_EQ(claimed, folder.path / "Intro (4).mp3");
    EXPECT_EQ(std::filesystem::file_size(claimed), 0u);
    std::ifstream mine(folder.path / "Intro.mp3");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
    EXPECT_FALSE(std::filesystem::exists(folder.path / "nowhere")) << "a link was followed";
}

TEST(ClaimFreeName, JobsClaimingAtTheSameTimeNeverShareAName)
{
    TempDir folder;
    std::vector<std::future<std::filesystem::path>> claims;
    for (int i = 0; i < 8; ++i) {
        claims.push_back(std::async(std::launch::async, [&] { return online::claim_free_name(folder.path, "Same", "ogg"); }));
    }
    std::set<std::filesystem::path> names;
    for (auto& claim : claims) {
        names.insert(claim.get());
    }
    EXPECT_EQ(names.size(), 8u);
}

TEST(ClaimFreeName, ALongNameKeepsItsNumberAndExtension)
{
    TempDir folder;
#ifdef _WIN32
    // Windows counts UTF-16 units; under Wine a name is stored on Linux in
    // UTF-8, where three bytes per CJK character would pass the host's own
    // limit, so the long name here is ASCII.
    const auto stem = repeat("a", 300);
#else
    const auto stem = repeat("長", 200);
#endif
    const auto first = online::claim_free_name(folder.path, stem, "flac");
    const auto second = online::claim_free_name(folder.path, stem, "flac");
    EXPECT_LE(first.filename().u8string().size(), 255u);
    EXPECT_TRUE(second.filename().u8string().ends_with(u8" (2).flac")) << second;
    EXPECT_LE(second.filename().u8string().size(), 255u);
}

}  // namespace
