#include "updater/ytdlp_updater.hpp"

#include "files/leftovers.hpp"
#include "files/qstring_paths.hpp"
#include "files/working_folder.hpp"
#include "release_checks/release_check.hpp"
#include "updater/deno_update.hpp"
#include "updater/installed_versions.hpp"
#include "updater/put_in_place.hpp"
#include "updater/release_fetch.hpp"
#include "updater/signed_release.hpp"
#include "updater/update_folder.hpp"
#include "updater/update_run.hpp"

namespace updater {

namespace {

using ytdlp::ytdlp_version;

std::string in_folder(const update_request& request)
{
    return files::native_text(request.folder);
}

// Fetches the release's program into the working folder and checks it
// against its signed checksum; nothing when it matched.
std::optional<update_report> fetch_program(const update_run& run, const signed_release& release,
                                           const std::filesystem::path& download)
{
    const auto& request = run.request;
    const auto asset = ytdlp_asset_name(request.target).toStdString();
    const QUrl program_url(release.folder + QStringLiteral("/") + QString::fromStdString(asset));
    run.log("fetching " + program_url.toString().toStdString());
    if (const auto got = download_to_file(program_url, request.limits.program, download); !got) {
        run.log("not fetched: " + got.reason.toStdString());
        return report(outcome_of(got.failure), fetch_sentence(got, request.folder));
    }
    const auto actual = release_checks::file_sha256(download);
    if (actual != release.program_sha256) {
        run.log(asset + " does not match its checksum: expected " + release.program_sha256 + ", got " +
                actual.value_or("nothing"));
        return report(update_outcome::check_failed, "the downloaded yt-dlp of release " + release.tag.toStdString() +
                                                        " does not match its signed checksum");
    }
    run.log(asset + " matches its signed checksum " + release.program_sha256);
    return std::nullopt;
}

// Fetches, checks and puts in place the release's program, when it is newer
// than `newest`.
update_report install_release(const update_run& run, const signed_release& release,
                              const std::optional<ytdlp_version>& newest)
{
    const auto& request = run.request;
    std::error_code error;
    const files::working_folder work(request.folder, error);
    if (!work) {
        run.log("no working folder: " + error.message());
        return report(update_outcome::check_failed, "no working folder could be made in " + in_folder(request));
    }
    const auto download = work.path() / "download";
    if (auto refusal = fetch_program(run, release, download)) {
        return std::move(*refusal);
    }
    // Only now, with its hash matched, is the file made executable and asked.
    if (request.target != target_platform::windows_x86_64) {
        make_executable(download);
    }
    const auto version = version_of(download, request.target, request.limits.version_time);
    if (!version) {
        return report(update_outcome::check_failed,
                      "the downloaded yt-dlp of release " + release.tag.toStdString() + " did not tell its version");
    }
    run.log(ytdlp_asset_name(request.target).toStdString() + " is version " + ytdlp::to_string(*version));
    // One release, one version: a file whose own version is not its tag's is
    // an old release replayed under a new name, or worse.
    if (ytdlp::parse_ytdlp_version(release.tag.toStdString()) != version) {
        return report(update_outcome::check_failed, "yt-dlp's release " + release.tag.toStdString() + " holds yt-dlp " +
                                                        ytdlp::to_string(*version) +
                                                        ", not the version its tag names");
    }
    if (newest && *version <= *newest) {
        return report(update_outcome::current,
                      "yt-dlp's latest release, " + ytdlp::to_string(*version) + ", is not newer than the " +
                          ytdlp::to_string(*newest) + " already found",
                      newest);
    }
    std::string why;
    const auto destination = request.folder / ytdlp_program_name(request.target).toStdU16String();
    if (!put_in_place(download, destination, work.path(), why)) {
        run.log("yt-dlp could not be put in place: " + why);
        return report(update_outcome::check_failed, "yt-dlp could not be put into " + in_folder(request));
    }
    run.log("yt-dlp " + ytdlp::to_string(*version) + " is in " + in_folder(request));
    return report(update_outcome::installed, "yt-dlp " + ytdlp::to_string(*version) + " was installed", version);
}

// yt-dlp brought up to date from its signed `release`, with the folder locked.
update_report update_release(const update_run& run, const signed_release& release)
{
    const auto tag = release.tag.toStdString();
    const auto tag_version = ytdlp::parse_ytdlp_version(tag);
    if (!tag_version) {
        return report(update_outcome::check_failed, "yt-dlp's release " + tag + " is not named by its version");
    }
    if (*tag_version < ytdlp::oldest_installed_ytdlp) {
        return report(update_outcome::check_failed, "yt-dlp's release " + tag + " is older than " +
                                                        ytdlp::to_string(ytdlp::oldest_installed_ytdlp) +
                                                        ", the oldest this program takes");
    }
    const auto newest = newest_found(run);
    if (newest && *tag_version <= *newest) {
        run.log("release " + tag + " is not newer than " + ytdlp::to_string(*newest));
        return report(update_outcome::current, "yt-dlp " + ytdlp::to_string(*newest) + " is its latest release",
                      newest);
    }
    return install_release(run, release, newest);
}

// The latest signed release and the update it brings, with the tag of the release it was about.
update_report update_tagged(const update_run& run)
{
    update_report refused;
    const auto release = find_signed_release(run, refused);
    if (!release) {
        return refused;
    }
    auto result = update_release(run, *release);
    result.release_tag = release->tag.toStdString();
    return result;
}

// Deno after a yt-dlp that can use it; the sentence why it was not updated.
std::string deno_after(const update_run& run, bool& unreachable)
{
    std::error_code error;
    const files::working_folder work(run.request.folder, error);
    auto problem = work ? update_deno(run, work, unreachable)
                        : "Deno was not updated: no working folder could be made in " + in_folder(run.request) + ".";
    if (!problem.empty()) {
        run.log(problem);
    }
    return problem;
}

// The update once the folder is locked and cleared: yt-dlp, then Deno, then
// the day's stamp.
update_report update_in_folder(const update_run& run)
{
    const auto& request = run.request;
    auto result = update_tagged(run);
    const bool usable = result.outcome == update_outcome::installed || result.outcome == update_outcome::current;
    bool deno_unreachable = false;
    if (usable && request.deno && result.version && *result.version >= ytdlp::first_with_js_runtimes) {
        result.deno_problem = deno_after(run, deno_unreachable);
    }
    // The day's check is done only when everything it was to bring up to
    // date is. A release refused, or that failed, is remembered, so that the
    // next start within the day does not fetch it again; one whose host could
    // not be reached is tried again at the next start.
    if (usable && result.deno_problem.empty()) {
        touch_checked(request.folder);
    } else if (!result.release_tag.empty() &&
               (result.outcome == update_outcome::check_failed || result.outcome == update_outcome::host_answer ||
                (usable && !deno_unreachable))) {
        remember_refused(request.folder, result.release_tag);
    }
    return result;
}

// Addresses with or without a final slash mean the same folder.
update_request tidied(const update_request& given)
{
    auto request = given;
    for (auto* base : {&request.sites.ytdlp_releases, &request.sites.deno_releases}) {
        while (base->endsWith(QLatin1Char('/'))) {
            base->chop(1);
        }
    }
    return request;
}

}  // namespace

update_report update_ytdlp(const update_request& given)
{
    const auto request = tidied(given);
    const update_run run{request};
    if (request.target == target_platform::other) {
        return report(update_outcome::not_due, "there is no standalone yt-dlp for this platform");
    }
    if (request.if_stale && checked_within_a_day(request.folder)) {
        run.log("checked against its latest release within the last day");
        return report(update_outcome::not_due, "yt-dlp was checked against its latest release within the last day");
    }
    std::error_code error;
    make_folders(request.folder, error);
    if (error) {
        run.log("the folder " + in_folder(request) + " cannot be made: " + error.message());
        return report(update_outcome::check_failed, "the folder " + in_folder(request) + " cannot be made");
    }
    const auto lock = lock_folder(request.folder, error);
    if (!lock && error) {
        run.log("the lock in " + in_folder(request) + " cannot be taken: " + error.message());
        return report(update_outcome::check_failed, "the folder " + in_folder(request) + " cannot be used to update yt-dlp");
    }
    if (!lock) {
        run.log("another copy of the program is updating " + in_folder(request));
        return report(update_outcome::busy, "another copy of the program is updating yt-dlp");
    }
    // What a copy that was killed mid-update left.
    files::remove_leftovers(request.folder);
    try {
        return update_in_folder(run);
    } catch (const std::exception& failure) {
        run.log(std::string("the update failed: ") + failure.what());
        return report(update_outcome::check_failed, "the update failed unexpectedly");
    }
}

}  // namespace updater
