/*
 * Brings the pinned Deno into the request's folder and returns an empty string once it is there,
 * or else a sentence saying why not. A program already present is judged by its SHA-256 alone.
 * Failing that, the archive is fetched into the working folder, unpacked and hashed there, and
 * reaches the destination only after its hash has matched. The technical detail of a failure goes
 * to the run's log, while the returned sentence stays general.
 */
#include "updater/deno_update.hpp"

#include "files/qstring_paths.hpp"
#include "release_checks/release_check.hpp"
#include "updater/put_in_place.hpp"
#include "updater/release_fetch.hpp"

namespace updater {

namespace {

std::string not_updated(const std::string& why)
{
    return "Deno was not updated: " + why;
}

// The pinned SHA-256 of the Deno program for `target`; empty where there is none.
const std::string& pinned_hash(const deno_pin& pin, target_platform target)
{
    // The function returns a reference, so the empty result must outlive the call.
    static const std::string none;
    switch (target) {
    case target_platform::linux_x86_64:
        return pin.linux_x86_64;
    case target_platform::linux_aarch64:
        return pin.linux_aarch64;
    case target_platform::windows_x86_64:
        return pin.windows_x86_64;
    case target_platform::other:
        break;
    }
    return none;
}

}  // namespace

std::string update_deno(const update_run& run, const files::working_folder& work, bool& unreachable)
{
    // Cleared first, so that an early return leaves it false; only a failed download can set it.
    unreachable = false;
    const auto& request = run.request;
    const auto& pin = request.sites.deno;
    const auto& pinned = pinned_hash(pin, request.target);
    const auto name = deno_program_name(request.target);
    const auto asset = deno_asset_name(request.target);
    const auto destination = request.folder / name.toStdU16String();
    // Checked before anything is removed: on a platform without a pin, a Deno already in the
    // folder stays untouched.
    if (pin.version.isEmpty() || pinned.empty()) {
        return not_updated("this program takes no Deno for this platform.");
    }
    // What an earlier version of the program recorded beside its Deno.
    std::error_code ignored;
    std::filesystem::remove(request.folder / (name + QStringLiteral(".sha256")).toStdU16String(), ignored);
    // A matching file ends the run without any network access. When no hash can be had, as for a
    // missing file, the fetch below goes ahead.
    if (const auto present = release_checks::file_sha256(destination)) {
        if (*present == pinned) {
            run.log("Deno " + pin.version.toStdString() + " is in " + files::native_text(request.folder));
            return {};
        }
        // Not the pinned one: never kept, whatever happens next.
        run.log("the Deno in " + files::native_text(request.folder) + " is not Deno " + pin.version.toStdString() +
                " (SHA-256 " + *present + "): removed");
        std::filesystem::remove(destination, ignored);
    }

    // A folder given in the request replaces the whole address up to the asset name, version
    // included; the pinned hash still applies to what comes from it.
    const QString folder = request.deno_folder.isEmpty()
                               ? request.sites.deno_releases + QStringLiteral("/download/v") + pin.version
                               : request.deno_folder;
    const QUrl zip_url(folder + QStringLiteral("/") + asset);
    const auto zip = work.path() / "deno.zip";
    run.log("fetching " + zip_url.toString().toStdString());
    if (const auto got = download_to_file(zip_url, request.limits.deno_zip, zip); !got) {
        run.log("not fetched: " + got.reason.toStdString());
        // A cancelled download counts as unreachable too, while other fetch failures leave the
        // flag false.
        unreachable = got.failure == fetch_failure::unreachable || got.failure == fetch_failure::cancelled;
        return not_updated(fetch_sentence(got, request.folder, release_host::deno) + ".");
    }
    const auto unpacked = work.path() / "deno-unpacked";
    if (const auto problem = release_checks::unzip_single_file(zip, name.toStdString(), unpacked,
                                                               request.limits.deno_program_bytes)) {
        run.log("Deno's archive: " + *problem);
        return not_updated("its archive does not hold its program as this program takes it.");
    }
    // The host's word counts for nothing here: only the pinned program is taken.
    const auto actual = release_checks::file_sha256(unpacked);
    // An absent hash never equals the pinned text, so an unpacked file that could not be hashed is
    // refused as well.
    if (actual != pinned) {
        run.log("the Deno fetched has the SHA-256 " + actual.value_or("nothing") + ", not the pinned " + pinned +
                " of Deno " + pin.version.toStdString());
        return not_updated("the Deno sent by its release host is not the one this program takes.");
    }
    // Done while the file is still in the working folder, so it does not first appear at the
    // destination without its permissions.
    make_executable(unpacked);
    std::string why;
    if (!put_in_place(unpacked, destination, work.path(), why)) {
        run.log("Deno could not be put in place: " + why);
        return not_updated("it could not be put into " + files::native_text(request.folder) + ".");
    }
    run.log("Deno " + pin.version.toStdString() + " (SHA-256 " + pinned + ") is in " +
            files::native_text(request.folder));
    return {};
}

}  // namespace updater
