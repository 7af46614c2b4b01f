#pragma once

#include <QString>

namespace updater {

// Which standalone yt-dlp (and Deno) a folder gets.
enum class target_platform { linux_x86_64, linux_aarch64, windows_x86_64, other };

// The platform this program runs on.
target_platform this_platform();

// The standalone yt-dlp's release file name and its name in the folder.
QString ytdlp_asset_name(target_platform target);
QString ytdlp_program_name(target_platform target);
QString deno_asset_name(target_platform target);
QString deno_program_name(target_platform target);

}  // namespace updater
