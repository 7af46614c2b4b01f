#include "updater/deno_update.hpp"

#include "files/qstring_paths.hpp"
#include "release_checks/release_check.hpp"
#include "updater/put_in_place.hpp"
#include "updater/release_fetch.hpp"

#include <fstream>

namespace updater {

namespace {

struct deno_stamp {
    std::string archive;
    std::string program;
};

std::optional<deno_stamp> read_deno_stamp(const std::filesystem::path& file)
{
    std::ifstream in(file);
    deno_stamp stamp;
    if (in >> stamp.archive >> stamp.program) {
        return stamp;
    }
    return std::nullopt;
}

std::string not_updated(const std::string& why)
{
    return "Deno was not updated: " + why;
}

struct deno_files {
    QString asset;
    QString name;
    std::filesystem::path destination;
    std::filesystem::path stamp;
};

deno_files files_for(const update_request& request)
{
    const auto name = deno_program_name(request.target);
    return {deno_asset_name(request.target), name, request.folder / name.toStdU16String(),
            request.folder / (name + QStringLiteral(".sha256")).toStdU16String()};
}

// Fetches the archive into the working folder and unpacks the program from
// it, checked against `expected`; the unpacked program, or the sentence why not.
std::string fetch_program(const update_run& run, const QUrl& zip_url, const std::string& expected,
                          const files::working_folder& work, const deno_files& deno)
{
    const auto& request = run.request;
    const auto zip = work.path() / "deno.zip";
    run.log("fetching " + zip_url.toString().toStdString());
    if (const auto got = download_to_file(zip_url, request.limits.deno_zip, zip); !got) {
        return not_updated(fetch_sentence(got, request.folder) + ".");
    }
    const auto actual = release_checks::file_sha256(zip);
    if (actual != expected) {
        run.log("Deno's archive does not match its checksum: expected " + expected + ", got " +
                actual.value_or("nothing"));
        return not_updated("its archive does not match its checksum.");
    }
    run.log("Deno's archive matches its checksum " + expected);
    const auto unpacked = work.path() / "deno-unpacked";
    if (const auto problem = release_checks::unzip_single_file(zip, deno.name.toStdString(), unpacked,
                                                               request.limits.deno_program_bytes)) {
        return not_updated(*problem);
    }
    return {};
}

// Puts the unpacked program and its stamp in place.
std::string install(const update_run& run, const std::string& expected, const files::working_folder& work,
                    const deno_files& deno)
{
    const auto unpacked = work.path() / "deno-unpacked";
    const auto program_hash = release_checks::file_sha256(unpacked);
    const auto new_stamp = work.path() / "deno.sha256";
    std::ofstream(new_stamp, std::ios::trunc) << expected << ' ' << program_hash.value_or("") << '\n';
    make_executable(unpacked);
    std::string why;
    if (!put_in_place(unpacked, deno.destination, work.path(), why) ||
        !put_in_place(new_stamp, deno.stamp, work.path(), why)) {
        return not_updated(why + ".");
    }
    run.log("Deno is in " + files::native_text(run.request.folder));
    return {};
}

}  // namespace

std::string update_deno(const update_run& run, const files::working_folder& work)
{
    const auto& request = run.request;
    const auto& releases = request.sites.deno_releases;
    const auto deno = files_for(request);
    QByteArray sums;
    const QString pinned = request.deno_folder;
    const QUrl latest((pinned.isEmpty() ? releases + QStringLiteral("/latest/download") : pinned) +
                      QStringLiteral("/") + deno.asset + QStringLiteral(".sha256sum"));
    run.log("asking " + latest.toString().toStdString());
    const auto got_sums = download_to_memory(latest, request.limits.sums, sums);
    if (!got_sums) {
        return not_updated(fetch_sentence(got_sums, request.folder) + ".");
    }
    const auto expected = release_checks::listed_sha256(std::string_view(sums.constData(), static_cast<std::size_t>(sums.size())), std::nullopt);
    if (!expected) {
        return not_updated("its checksum file lists no SHA-256.");
    }
    const auto stamp = read_deno_stamp(deno.stamp);
    if (stamp && stamp->archive == *expected && release_checks::file_sha256(deno.destination) == stamp->program) {
        run.log("Deno in " + files::native_text(request.folder) + " is its latest release");
        return {};
    }
    const auto folder = pinned.isEmpty() ? release_folder(releases, got_sums.redirects) : std::optional<QString>(pinned);
    const QUrl zip_url(folder ? *folder + QStringLiteral("/") + deno.asset
                              : releases + QStringLiteral("/latest/download/") + deno.asset);
    if (auto problem = fetch_program(run, zip_url, *expected, work, deno); !problem.empty()) {
        return problem;
    }
    return install(run, *expected, work, deno);
}

}  // namespace updater
