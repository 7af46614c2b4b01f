#pragma once

#include "ytdlp/ytdlp_lookup.hpp"

#include <QString>

#include <functional>
#include <string>

namespace ytdlp {

// How this copy of the program came to the user, which decides how its
// yt-dlp is brought up to date.
enum class installation {
    source_build,  // built from the sources: the project's own script
    installed,     // installed with its updater command (the Debian package, cmake --install)
    windows,       // the Windows package: the yt-dlp.exe beside the program updates itself
};

// The updater command that Linux installs put beside the program.
inline constexpr auto updater_command_name = "corvelle-converter-update-downloader";

// How the copy whose executable is in `program_dir` was installed. On
// Windows always `windows`. Elsewhere `installed` when the updater command
// stands beside the program, as every install rule puts it, and
// `source_build` otherwise: the file that the hint would name is the proof,
// so the hint never names a command that is not there, however the copy was
// built, packaged or moved.
installation installation_in(const QString& program_dir);

// The command the error box names for updating `ytdlp_program`, for a copy
// installed as `kind` in `program_dir`:
// - source_build: the project's script;
// - installed: the updater command, by its bare name when PATH finds this
//   very file, by its full path otherwise (a prefix off PATH);
// - windows: "yt-dlp.exe -U in the program's folder (FOLDER)" for the copy
//   the program carries, or the full command for a yt-dlp.exe elsewhere.
std::string update_command(installation kind, const QString& ytdlp_program, const QString& program_dir);

// Same for the running program.
std::string update_command(const QString& ytdlp_program);

// What the error box advises when a download failed with an outdated
// yt-dlp, `used`: a clause that follows "video sites change often: ". The
// program sets its updater's, which fetches a newer yt-dlp first and says
// whether it did; without one, "update it with " and update_command().
// Called on the job's thread; may take as long as an update does.
using outdated_advice_function = std::function<std::string(const ytdlp_setup& used)>;
void set_outdated_advice(outdated_advice_function advice);
std::string outdated_advice(const ytdlp_setup& used);

}  // namespace ytdlp
