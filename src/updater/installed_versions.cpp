/*
 * Finds the versions of the yt-dlp copies already present, so that a release can be weighed
 * against them. Copies that can run here are asked for their version; Windows programs looked at
 * from another system have theirs read from the file.
 */
#include "updater/installed_versions.hpp"

#include "files/qstring_paths.hpp"
#include "release_checks/release_check.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QDir>
#include <QFileInfo>

namespace updater {

namespace {

using ytdlp::ytdlp_version;

// Windows programs looked at from another system: their version resources.
void note_windows_programs(const QStringList& folders, const QString& name,
                           const std::function<void(const QString&, const std::optional<ytdlp_version>&)>& note)
{
    for (const auto& folder : folders) {
        const auto program = QDir(folder).filePath(name);
        // A folder without the program, or with a directory of that name, is passed over without a
        // log line.
        if (QFileInfo(program).isFile()) {
            note(program, release_checks::pe_file_version(program.toStdU16String()));
        }
    }
}

}  // namespace

std::optional<ytdlp_version> version_of(const std::filesystem::path& program, target_platform target,
                                        std::chrono::milliseconds limit)
{
    if (target == target_platform::windows_x86_64) {
        return release_checks::pe_file_version(program);
    }
    const auto answers = ytdlp::ask_versions({files::to_qstring(program)}, limit).answered;
    // A program that gave no answer leaves the list empty, and front() must not be called on an
    // empty list.
    return answers.empty() ? std::nullopt : answers.front().version;
}

std::optional<ytdlp_version> newest_found(const update_run& run)
{
    const auto& request = run.request;
    auto folders = request.compared_folders;
    // The request's own folder is searched too, even when no other folders were given to compare
    // with.
    folders.prepend(files::to_qstring(request.folder));
    std::optional<ytdlp_version> newest;
    const auto note = [&](const QString& program, const std::optional<ytdlp_version>& version) {
        run.log("found " + QDir::toNativeSeparators(program).toStdString() + ", version " +
                (version ? ytdlp::to_string(*version) : std::string("unknown")));
        // A copy of unknown version is logged but sets no bar for the release.
        if (version && (!newest || *version > *newest)) {
            newest = version;
        }
    };
    const auto name = ytdlp_program_name(request.target);
    if (request.target == target_platform::windows_x86_64 && request.target != this_platform()) {
        note_windows_programs(folders, name, note);
        return newest;
    }
    const bool exe = name.endsWith(QLatin1String(".exe"));
    // The search takes the name and its suffix apart: "yt-dlp.exe" is looked for as "yt-dlp" with
    // the suffix ".exe".
    const auto programs = ytdlp::find_executables(exe ? QFileInfo(name).completeBaseName() : name, folders,
                                                  exe ? QStringLiteral(".exe") : QString());
    for (const auto& candidate : ytdlp::ask_versions(programs, request.limits.version_time).answered) {
        note(candidate.program, candidate.version);
    }
    return newest;
}

}  // namespace updater
