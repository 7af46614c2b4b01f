#pragma once

#include "files/owner_lock.hpp"

#include <filesystem>

// The updater's own entries in the folder it keeps: the lock that keeps a
// second copy of the program out, and the stamp of the day's check.
namespace updater {

// The name of the day stamp and the lock in the folder (for --remove too).
inline constexpr auto checked_stamp_name = ".yt-dlp.checked";
inline constexpr auto lock_name = ".update.lock";

// The claim on the folder's update; empty when another copy holds it. A
// lock whose owner is gone is taken over.
files::owner_lock lock_folder(const std::filesystem::path& folder);

// Whether the folder's copy was checked against its release within the last
// day (a stamp from the future does not count).
bool checked_within_a_day(const std::filesystem::path& folder);

// Records that the day's check is done.
void touch_checked(const std::filesystem::path& folder);

}  // namespace updater
