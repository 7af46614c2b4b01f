// The claim on a working folder or temporary file: while it is held, no
// cleaner removes the entry, and everything the job does with the entry
// still works (files made, renamed and removed in the folder; FFmpeg opening
// the file for writing and truncating it; the rename into place). Once it is
// let go, as when its holder dies, a cleaner removes the entry. On Windows
// these rest on share modes, which this test puts to the system itself.

#include "files/owner_lock.hpp"
#include "files/path_text.hpp"
#include "support/media_fixtures.hpp"

extern "C" {
#include <libavformat/avio.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(OwnerLock, AClaimedFolderStaysInUseUntilLetGo)
{
    TempDir dir;
    const auto folder = dir.path / ".corvelle-0123abcd";
    std::error_code error;
    files::owner_lock claim = files::create_owned(folder, files::entry_kind::folder, error);
    ASSERT_TRUE(claim) << error.message();

    EXPECT_FALSE(files::remove_unowned(folder, files::entry_kind::folder));
    std::ofstream(folder / "00001.mp4.part") << "downloaded";
    std::filesystem::rename(folder / "00001.mp4.part", folder / "00001.mp4");
    EXPECT_FALSE(files::remove_unowned(folder, files::entry_kind::folder));
    EXPECT_EQ(contents(folder / "00001.mp4"), "downloaded");
    EXPECT_FALSE(files::create_owned(folder, files::entry_kind::folder, error)) << "a second claim on one name";
    EXPECT_FALSE(error) << error.message();

    claim.release();
    EXPECT_FALSE(files::remove_unowned(folder, files::entry_kind::file)) << "a folder taken for a file";
    EXPECT_TRUE(files::remove_unowned(folder, files::entry_kind::folder));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(OwnerLock, AClaimedFileIsWrittenByFFmpegAndRenamedIntoPlace)
{
    TempDir dir;
    const auto temporary = dir.path / "corvelle-0123456789abcdef.part";
    const auto destination = dir.path / "song.mp3";
    std::ofstream(destination) << "an earlier song";
    std::error_code error;
    files::owner_lock claim = files::create_owned(temporary, files::entry_kind::file, error);
    ASSERT_TRUE(claim) << error.message();

    AVIOContext* output = nullptr;
    ASSERT_GE(avio_open(&output, files::file_url(temporary).c_str(), AVIO_FLAG_WRITE), 0);
    avio_write(output, reinterpret_cast<const unsigned char*>("new song"), 8);
    ASSERT_GE(avio_closep(&output), 0);
    EXPECT_FALSE(files::remove_unowned(temporary, files::entry_kind::file));

    std::filesystem::rename(temporary, destination, error);
    EXPECT_FALSE(error) << error.message();
    claim.release();
    EXPECT_EQ(contents(destination), "new song");
}

TEST(OwnerLock, AFileLetGoIsRemovedByACleaner)
{
    TempDir dir;
    const auto temporary = dir.path / "corvelle-0123456789abcdef.part";
    std::error_code error;
    {
        const files::owner_lock claim = files::create_owned(temporary, files::entry_kind::file, error);
        ASSERT_TRUE(claim) << error.message();
        EXPECT_FALSE(files::remove_unowned(temporary, files::entry_kind::file));
    }
    EXPECT_FALSE(files::remove_unowned(temporary, files::entry_kind::folder)) << "a file taken for a folder";
    EXPECT_TRUE(files::remove_unowned(temporary, files::entry_kind::file));
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

}  // namespace
