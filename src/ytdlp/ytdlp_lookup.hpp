#pragma once

#include "ytdlp/ytdlp_version.hpp"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ytdlp {

// What executable files are called on this platform beyond their base name:
// ".exe" on Windows, nothing elsewhere.
QString executable_suffix();

// The per-user folder that the program's updater (and
// corvelle-converter-update-downloader) fills with a current yt-dlp and
// Deno: $XDG_DATA_HOME/corvelle-converter/bin, or
// ~/.local/share/corvelle-converter/bin when XDG_DATA_HOME is unset or not
// an absolute path (which the XDG rules say to ignore); on Windows
// %LOCALAPPDATA%\Corvelle Converter\bin, which the uninstaller removes.
// Empty only when Windows names no such folder.
QString user_program_folder();

// Where programs are looked for: `program_dir` (the folder of the running
// program, so a build can ship current copies beside it), then `user_dir`
// (user_program_folder(), when not empty), then each folder of PATH in
// order. The order only settles ties: the newest yt-dlp is chosen wherever
// it stands. Empty PATH entries are dropped: they would mean the current
// folder.
QStringList search_folders(const QString& program_dir, const QString& user_dir);

// Every executable file named exactly `base_name + suffix` in `folders`, in
// their order, each file once. No other extension is ever tried: on Windows
// a "yt-dlp.cmd" or ".bat" (which PATHEXT would admit) runs through cmd.exe,
// which splits a URL at "&" and runs the rest as a command.
QStringList find_executables(const QString& base_name, const QStringList& folders, const QString& suffix);

// A yt-dlp program and the version it reported; no version when its answer
// was not one.
struct ytdlp_candidate {
    QString program;
    std::optional<ytdlp_version> version;
};

// A candidate that gave no version, and why.
struct silent_candidate {
    QString program;
    // How it ended, as the user is told: "exited with status 1:
    // ModuleNotFoundError: ...", "stopped unexpectedly", "could not be started:
    // ..."; empty when it was still running at the limit.
    std::string failure;
};

// What the candidates said: those that answered, in their order, and the
// rest.
struct version_answers {
    std::vector<ytdlp_candidate> answered;
    std::vector<silent_candidate> silent;
};

// Asks every program in `programs` for its version at once and waits at most
// `limit` in all. Those that do not answer in time, cannot start or fail are
// left out of the answers and told among the silent ones.
version_answers ask_versions(const QStringList& programs, std::chrono::milliseconds limit);

// The newest of `candidates`; the earlier one when two are equal, and one
// with an unknown version only when no other is left.
std::optional<ytdlp_candidate> newest(const std::vector<ytdlp_candidate>& candidates);

// A JavaScript runtime yt-dlp can use, under yt-dlp's name for it.
struct js_runtime {
    QString name;  // "deno", "node", "quickjs" or "bun"
    QString program;
};

// The runtimes found in `folders`, in yt-dlp's order of preference, the first
// copy of each. Their versions are left to yt-dlp, which skips one too old.
std::vector<js_runtime> find_js_runtimes(const QStringList& folders, const QString& suffix);

// The runtimes to hand a yt-dlp of `version`, in the order it is to try
// them: first a Deno and a Node.js that the user installed (found in
// `users_folders`, the folders of PATH) and whose version that yt-dlp takes,
// each asked once per file within `limit`; then, for each runtime not taken
// so, its first copy in `folders` as find_js_runtimes gives it (the
// program's own Deno among them).
std::vector<js_runtime> choose_js_runtimes(const QStringList& folders, const QStringList& users_folders,
                                           const ytdlp_version& version, std::chrono::milliseconds limit);

// Everything the command line of a download depends on besides its settings.
struct ytdlp_setup {
    QString program;
    std::optional<ytdlp_version> version;
    std::vector<js_runtime> js_runtimes;  // only for versions that can use them
};

// How long a candidate may take to tell its version. Generous: a yt-dlp
// that answers in a fraction of a second on an idle machine can take many
// seconds on a busy one, or on its first start after a virus scanner has
// found it new, and skipping a good one fails the job.
inline constexpr std::chrono::milliseconds version_time_limit{30000};

// The yt-dlp a job runs: the newest of the copy beside the running program,
// the one in the user's folder and those on PATH, with the runtimes it can
// use. The versions are asked for once per process and asked again only when
// a candidate file is added, removed or replaced; thread-safe. Throws
// std::runtime_error naming what to install when there is no candidate, and
// saying how each one ended (its exit status and last error line, say) when
// none answers.
ytdlp_setup choose_ytdlp();

// Same, looking in `folders` (for tests and tools), with `users_folders` as
// the folders of runtimes the user installed (choose_js_runtimes).
ytdlp_setup choose_ytdlp(const QStringList& folders, std::chrono::milliseconds limit = version_time_limit,
                         const QStringList& users_folders = {});

}  // namespace ytdlp
