/*
 * Finds the yt-dlp release to fetch and the SHA-256 its program must have. The checksum list is
 * downloaded first, the redirects on the way (or the pinned folder) name the release, and the
 * list's signature is checked before a hash is read from it. Each step that fails fills in the
 * caller's report and ends the search. The order matters: a hash taken from the list before the
 * signature check would prove nothing.
 */
#include "updater/signed_release.hpp"

#include "release_checks/release_check.hpp"
#include "updater/release_fetch.hpp"
#include "updater/update_folder.hpp"

namespace updater {

namespace {

// A view, not a copy: it is valid for as long as the byte array lives unchanged.
std::string_view bytes(const QByteArray& data)
{
    return {data.constData(), static_cast<std::size_t>(data.size())};
}

// The signature of the list, fetched and checked; nothing when it holds.
std::optional<update_report> signature_refusal(const update_run& run, const signed_release& release,
                                               const QByteArray& sums)
{
    const auto& request = run.request;
    const auto tag = release.tag.toStdString();
    QByteArray signature;
    const QUrl signature_url(release.folder + QStringLiteral("/SHA2-256SUMS.sig"));
    if (const auto got = download_to_memory(signature_url, request.limits.signature, signature); !got) {
        run.log("no signature: " + got.reason.toStdString());
        // A host that answered, but not with the signature, is taken as a release without one and
        // comes to check_failed. Other failures keep their own outcome, so a lost connection is
        // still reported as unreachable.
        if (got.failure != fetch_failure::host_answer) {
            return report(outcome_of(got.failure), fetch_sentence(got, request.folder));
        }
        return report(update_outcome::check_failed,
                      "yt-dlp's release " + tag + " comes without a signature the program could fetch");
    }
    // The signature covers the list byte for byte, so the downloaded bytes go in as they came.
    if (const auto problem =
            release_checks::signature_problem(bytes(sums), bytes(signature), bytes(request.sites.release_key))) {
        run.log("SHA2-256SUMS of " + tag + ": " + *problem);
        return report(update_outcome::check_failed,
                      "the checksums of yt-dlp's release " + tag + " carry no valid signature by its release key");
    }
    run.log("SHA2-256SUMS of " + tag + " carries a valid signature by the release key");
    return std::nullopt;
}

}  // namespace

std::optional<signed_release> find_signed_release(const update_run& run, update_report& refused)
{
    const auto& request = run.request;
    const auto& releases = request.sites.ytdlp_releases;
    QByteArray sums;
    const QString pinned = request.ytdlp_folder;
    const QUrl latest((pinned.isEmpty() ? releases + QStringLiteral("/latest/download") : pinned) +
                      QStringLiteral("/SHA2-256SUMS"));
    run.log("asking " + latest.toString().toStdString());
    const auto got_sums = download_to_memory(latest, request.limits.sums, sums);
    if (!got_sums) {
        run.log("no answer: " + got_sums.reason.toStdString());
        refused = report(outcome_of(got_sums.failure), fetch_sentence(got_sums, request.folder));
        return std::nullopt;
    }
    // A pinned folder already names its release. Otherwise the folder comes from the redirects,
    // and there is none if the host did not redirect to a release.
    auto folder = pinned.isEmpty() ? release_folder(releases, got_sums.redirects) : std::optional<QString>(pinned);
    // Matters for a pinned folder, whose last part has not been checked yet; an address ending in
    // a slash has an empty last part and is refused.
    if (folder && !release_tag_taken(folder->section(QLatin1Char('/'), -1))) {
        folder.reset();
    }
    if (!folder) {
        // Logs where the host led, since the user's sentence does not say.
        for (const auto& hop : got_sums.redirects) {
            run.log("redirected to " + hop.toString().toStdString());
        }
        refused = report(update_outcome::host_answer, "the yt-dlp release host named no release this program takes");
        return std::nullopt;
    }
    // The hash stays empty until the signature and the list have both been checked.
    signed_release release{*folder, folder->section(QLatin1Char('/'), -1), {}};
    const auto tag = release.tag.toStdString();
    run.log("the latest release is " + tag);
    // A release refused today is not fetched again at every start.
    if (request.if_stale && refused_within_a_day(request.folder, tag)) {
        run.log("release " + tag + " was refused within the last day");
        refused = report(update_outcome::not_due, "yt-dlp's release " + tag + " was refused within the last day");
        return std::nullopt;
    }
    // Set before the signature check and left in place on success too, so the caller's report
    // names the release either way.
    refused.release_tag = tag;
    if (auto refusal = signature_refusal(run, release, sums)) {
        // The assignment replaces the whole report, tag included, so the tag is saved and put
        // back.
        const auto tagged = std::move(refused.release_tag);
        refused = std::move(*refusal);
        refused.release_tag = tagged;
        return std::nullopt;
    }
    const auto asset = ytdlp_asset_name(request.target).toStdString();
    const auto listed = release_checks::listed_sha256(bytes(sums), asset);
    if (!listed) {
        // Without a single entry for this platform's program there is no hash to hold a download
        // to.
        refused = report(update_outcome::check_failed,
                         "yt-dlp's release " + tag + " does not list " + asset + " exactly once");
        refused.release_tag = tag;
        return std::nullopt;
    }
    release.program_sha256 = *listed;
    return release;
}

}  // namespace updater
