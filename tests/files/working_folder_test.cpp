// The claimed working folder of a job or an update, on a real folder.

#include "files/owner_lock.hpp"
#include "files/working_folder.hpp"
#include "support/media_fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(WorkingFolder, IsHiddenNewClaimedAndGoneWithEverythingInIt)
{
    TempDir parent;
    // Declared outside the inner block so the path can still be checked after the folder objects
    // are destroyed.
    std::filesystem::path seen;
    {
        std::error_code error;
        const files::working_folder first(parent.path, error);
        ASSERT_TRUE(first) << error.message();
        const files::working_folder second(parent.path, error);
        ASSERT_TRUE(second) << error.message();
        // Both folders are alive at once under the same parent, so a name that was not new would
        // show here as a clash.
        EXPECT_NE(first.path(), second.path());
        EXPECT_EQ(first.path().parent_path(), parent.path);
        EXPECT_EQ(first.path().filename().string().front(), '.');
        EXPECT_FALSE(files::remove_unowned(first.path(), files::entry_kind::folder)) << "a cleaner took a claimed folder";
        std::filesystem::create_directories(first.path() / "inner");
        std::ofstream(first.path() / "inner" / "part") << "data";
        seen = first.path();
    }
    EXPECT_FALSE(std::filesystem::exists(seen));
    // The second folder's path was not kept, so an empty parent is what shows that it went too.
    EXPECT_TRUE(std::filesystem::is_empty(parent.path));
}

TEST(WorkingFolder, IsEmptyWithTheReasonWhereNoneCanBeMade)
{
    TempDir parent;
    std::error_code error;
    // The parent itself does not exist, and a working folder must report that rather than create
    // it.
    const files::working_folder none(parent.path / "missing", error);
    EXPECT_FALSE(none);
    EXPECT_TRUE(error);
    EXPECT_TRUE(none.path().empty());
}

}  // namespace
