#pragma once

#include "files/owner_lock.hpp"

#include <filesystem>
#include <string>
#include <system_error>

// The updater's own entries in the folder it keeps: the lock that keeps a
// second copy of the program out, the stamp of the day's check and the
// record of a release refused today.
namespace updater {

// The name of the day stamp, the refusal record and the lock in the folder
// (for --remove too).
inline constexpr auto checked_stamp_name = ".yt-dlp.checked";
inline constexpr auto refused_stamp_name = ".yt-dlp.refused";
inline constexpr auto lock_name = ".update.lock";

// Makes the folder and those above it that are missing, each readable by
// everyone and written by its owner alone (0755) whatever the umask.
void make_folders(const std::filesystem::path& folder, std::error_code& error);

// The claim on the folder's update (the lock file, 0600). Empty with no
// error when another copy holds it (a lock whose owner is gone is taken
// over); empty with `error` when the lock cannot be made at all (a folder
// that cannot be written, something other than a lock file under its name).
files::owner_lock lock_folder(const std::filesystem::path& folder, std::error_code& error);

// Whether the folder's copy was checked against its release within the last
// day (a stamp from the future does not count).
bool checked_within_a_day(const std::filesystem::path& folder);

// Records that the day's check is done.
void touch_checked(const std::filesystem::path& folder);

// Records that the release `tag` was refused, or failed, today.
void remember_refused(const std::filesystem::path& folder, const std::string& tag);

// Whether the release `tag` was refused within the last day.
bool refused_within_a_day(const std::filesystem::path& folder, const std::string& tag);

}  // namespace updater
