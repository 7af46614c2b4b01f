#include "updater/ytdlp_updater.hpp"

#include "files/leftovers.hpp"
#include "files/owner_lock.hpp"
#include "release_checks/release_check.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace updater {

namespace {

using ytdlp::ytdlp_version;
namespace release = release_checks;

QString qt_path(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

std::string text(const QString& string)
{
    return string.toStdString();
}

std::string path_text(const std::filesystem::path& path)
{
    return text(QDir::toNativeSeparators(qt_path(path)));
}

struct run_context {
    const update_request& request;
    void log(const std::string& line) const
    {
        if (request.log) {
            request.log(line);
        } else {
            std::cout << "yt-dlp update: " << line << std::endl;
        }
    }
};

update_report report(update_outcome outcome, std::string reason, std::optional<ytdlp_version> version = {})
{
    return {outcome, std::move(reason), version};
}

update_outcome outcome_of(fetch_failure failure)
{
    switch (failure) {
    case fetch_failure::unreachable:
        return update_outcome::unreachable;
    case fetch_failure::host_answer:
        return update_outcome::host_answer;
    case fetch_failure::cancelled:
        return update_outcome::cancelled;
    case fetch_failure::none:
    case fetch_failure::refused:
    case fetch_failure::not_written:
        break;
    }
    return update_outcome::check_failed;
}

// Why a download failed, in words for the user; a file not written is told
// by the folder the user knows, `folder`, rather than the working file.
std::string fetch_sentence(const fetch_result& failed, const std::filesystem::path& folder)
{
    switch (failed.failure) {
    case fetch_failure::unreachable:
        return "there is no connection to the yt-dlp release host (" + text(failed.reason) + ")";
    case fetch_failure::host_answer:
        return text(failed.reason);
    case fetch_failure::cancelled:
        return "the program was closing";
    case fetch_failure::not_written:
        return failed.disk_full ? "the disk holding " + path_text(folder) + " is full"
                                : "it could not be saved in " + path_text(folder) + " (" + text(failed.reason) + ")";
    case fetch_failure::none:
    case fetch_failure::refused:
        break;
    }
    return "the release was refused: " + text(failed.reason);
}

// A folder of the updater's own in the destination folder, claimed while it
// is used and removed when it goes; one that a killed copy left behind is
// removed by the next update (files::remove_leftovers).
class working_folder {
public:
    explicit working_folder(const std::filesystem::path& parent)
    {
        for (int attempt = 0; attempt < 100 && !claim_; ++attempt) {
            auto candidate = parent / files::new_working_folder_name();
            std::error_code error;
            claim_ = files::create_owned(candidate, files::entry_kind::folder, error);
            if (error) {
                break;
            }
            if (claim_) {
                path_ = std::move(candidate);
            }
        }
    }
    ~working_folder()
    {
        if (claim_) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);  // a running old yt-dlp.exe stays until the next update
        }
    }
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;
    explicit operator bool() const { return static_cast<bool>(claim_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    files::owner_lock claim_;
};

// The claim on the folder's update; empty when another copy holds it.
files::owner_lock lock_folder(const std::filesystem::path& folder)
{
    const auto path = folder / lock_name;
    std::error_code error;
    auto lock = files::create_owned(path, files::entry_kind::file, error);
    if (!lock && !error && files::remove_unowned(path, files::entry_kind::file)) {
        lock = files::create_owned(path, files::entry_kind::file, error);  // its owner was gone
    }
    return lock;
}

bool checked_within_a_day(const std::filesystem::path& folder)
{
    const QFileInfo stamp(qt_path(folder / checked_stamp_name));
    return stamp.exists() && stamp.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 60 * 60 &&
           stamp.lastModified() <= QDateTime::currentDateTime().addSecs(60);
}

void touch_checked(const std::filesystem::path& folder)
{
    std::ofstream(folder / checked_stamp_name, std::ios::trunc) << "checked\n";
}

// The address of the folder of the release that `redirects` lead to from
// `<base>/latest/download/...`: `<base>/download/<tag>`.
std::optional<QString> release_folder(const QString& base, const QList<QUrl>& redirects)
{
    const QString prefix = base + QStringLiteral("/download/");
    for (const auto& hop : redirects) {
        const QString address = hop.toString();
        if (!address.startsWith(prefix)) {
            continue;
        }
        const auto tag = address.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        if (!tag.isEmpty() && tag != QLatin1String("..") && tag != QLatin1String(".")) {
            return prefix + tag;
        }
    }
    return std::nullopt;
}

bool runs_here(target_platform target)
{
    return target == this_platform();
}

// The version of the yt-dlp at `program`: its version resource for a
// Windows program, what it prints otherwise (run with a time limit).
std::optional<ytdlp_version> version_of(const std::filesystem::path& program, target_platform target,
                                        std::chrono::milliseconds limit)
{
    if (target == target_platform::windows_x86_64) {
        return release::pe_file_version(program);
    }
    const auto answers = ytdlp::ask_versions({qt_path(program)}, limit).answered;
    return answers.empty() ? std::nullopt : answers.front().version;
}

// The newest yt-dlp a release must beat: every copy the program would
// choose from, and the folder's own.
std::optional<ytdlp_version> newest_found(const update_request& request, const run_context& context)
{
    auto folders = request.compared_folders;
    folders.prepend(qt_path(request.folder));
    std::optional<ytdlp_version> newest;
    const auto note = [&](const QString& program, const std::optional<ytdlp_version>& version) {
        context.log("found " + text(QDir::toNativeSeparators(program)) + ", version " +
                    (version ? ytdlp::to_string(*version) : std::string("unknown")));
        if (version && (!newest || *version > *newest)) {
            newest = version;
        }
    };
    const auto name = ytdlp_program_name(request.target);
    if (request.target == target_platform::windows_x86_64 && !runs_here(request.target)) {
        for (const auto& folder : folders) {
            const auto program = QDir(folder).filePath(name);
            if (QFileInfo(program).isFile()) {
                note(program, release::pe_file_version(program.toStdU16String()));
            }
        }
        return newest;
    }
    const auto base = QFileInfo(name).completeBaseName();
    const auto programs = ytdlp::find_executables(name.endsWith(QLatin1String(".exe")) ? base : name, folders,
                                                  name.endsWith(QLatin1String(".exe")) ? QStringLiteral(".exe")
                                                                                      : QString());
    for (const auto& candidate : ytdlp::ask_versions(programs, request.limits.version_time).answered) {
        note(candidate.program, candidate.version);
    }
    return newest;
}

// Puts the verified `file` in place of `destination` in one step. A running
// program on Windows cannot be replaced, but it can be renamed: the old copy
// goes into the working folder first, and out with it once it has ended.
bool put_in_place(const std::filesystem::path& file, const std::filesystem::path& destination,
                  const std::filesystem::path& working, std::string& why)
{
    std::error_code error;
#ifdef _WIN32
    if (std::filesystem::exists(destination, error)) {
        std::filesystem::rename(destination, working / (L"old-" + destination.filename().wstring()), error);
        if (error) {
            why = error.message();
            return false;
        }
    }
#else
    (void)working;
#endif
    std::filesystem::rename(file, destination, error);
    if (error) {
        why = error.message();
        return false;
    }
    return true;
}

void make_executable(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ignored);
}

// The first SHA-256 in a checksum file of one asset, whatever its layout
// ("HASH  NAME", or the table a Windows tool writes).
std::optional<std::string> first_sha256(const QByteArray& sums)
{
    static const std::regex hash("\\b[0-9a-fA-F]{64}\\b");
    const std::string content = sums.toStdString();
    std::smatch match;
    if (!std::regex_search(content, match, hash)) {
        return std::nullopt;
    }
    auto found = match.str();
    for (auto& c : found) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return found;
}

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

// Deno for yt-dlp's YouTube support, checked against its release's checksum
// file (Deno's releases carry no signature). The stamp beside it records the
// archive's hash and the unpacked program's, which each run checks again.
std::string update_deno(const update_request& request, const run_context& context, const working_folder& work)
{
    const auto& sites = request.sites;
    const auto asset = deno_asset_name(request.target);
    const auto name = deno_program_name(request.target);
    const auto destination = request.folder / name.toStdU16String();
    const auto stamp_file = request.folder / (name + QStringLiteral(".sha256")).toStdU16String();

    QByteArray sums;
    const QString pinned = request.deno_folder;
    const QUrl latest((pinned.isEmpty() ? sites.deno_releases + QStringLiteral("/latest/download") : pinned) +
                      QStringLiteral("/") + asset + QStringLiteral(".sha256sum"));
    context.log("asking " + text(latest.toString()));
    const auto got_sums = fetch_to_memory(latest, request.limits.sums, sums);
    if (!got_sums) {
        return "Deno was not updated: " + fetch_sentence(got_sums, request.folder) + ".";
    }
    const auto expected = first_sha256(sums);
    if (!expected) {
        return "Deno was not updated: its checksum file lists no SHA-256.";
    }
    const auto stamp = read_deno_stamp(stamp_file);
    if (stamp && stamp->archive == *expected && release::file_sha256(destination) == stamp->program) {
        context.log("Deno in " + path_text(request.folder) + " is its latest release");
        return {};
    }
    const auto folder = pinned.isEmpty() ? release_folder(sites.deno_releases, got_sums.redirects)
                                         : std::optional<QString>(pinned);
    const QUrl zip_url(folder ? *folder + QStringLiteral("/") + asset
                              : sites.deno_releases + QStringLiteral("/latest/download/") + asset);
    const auto zip = work.path() / "deno.zip";
    context.log("fetching " + text(zip_url.toString()));
    if (const auto got = fetch_to_file(zip_url, request.limits.deno_zip, zip); !got) {
        return "Deno was not updated: " + fetch_sentence(got, request.folder) + ".";
    }
    const auto actual = release::file_sha256(zip);
    if (actual != expected) {
        context.log("Deno's archive does not match its checksum: expected " + *expected + ", got " +
                    actual.value_or("nothing"));
        return "Deno was not updated: its archive does not match its checksum.";
    }
    context.log("Deno's archive matches its checksum " + *expected);
    const auto unpacked = work.path() / "deno-unpacked";
    if (const auto problem = release::unzip_single_file(zip, text(name), unpacked, request.limits.deno_program_bytes)) {
        return "Deno was not updated: " + *problem;
    }
    const auto program_hash = release::file_sha256(unpacked);
    const auto new_stamp = work.path() / "deno.sha256";
    std::ofstream(new_stamp, std::ios::trunc) << *expected << ' ' << program_hash.value_or("") << '\n';
    make_executable(unpacked);
    std::string why;
    if (!put_in_place(unpacked, destination, work.path(), why) ||
        !put_in_place(new_stamp, stamp_file, work.path(), why)) {
        return "Deno was not updated: " + why + ".";
    }
    context.log("Deno is in " + path_text(request.folder));
    return {};
}

update_report update_locked(const update_request& request, const run_context& context)
{
    const auto& sites = request.sites;
    const auto asset = ytdlp_asset_name(request.target);
    const auto destination = request.folder / ytdlp_program_name(request.target).toStdU16String();

    // The release's list of checksums, through the redirect that names it.
    QByteArray sums;
    const QString pinned = request.ytdlp_folder;
    const QUrl latest((pinned.isEmpty() ? sites.ytdlp_releases + QStringLiteral("/latest/download") : pinned) +
                      QStringLiteral("/SHA2-256SUMS"));
    context.log("asking " + text(latest.toString()));
    const auto got_sums = fetch_to_memory(latest, request.limits.sums, sums);
    if (!got_sums) {
        context.log("no answer: " + text(got_sums.reason));
        return report(outcome_of(got_sums.failure), fetch_sentence(got_sums, request.folder));
    }
    const auto folder = pinned.isEmpty() ? release_folder(sites.ytdlp_releases, got_sums.redirects)
                                         : std::optional<QString>(pinned);
    if (!folder) {
        return report(update_outcome::host_answer, "the release host named no release for the latest one");
    }
    const auto tag = folder->section(QLatin1Char('/'), -1);
    const auto tag_version = ytdlp::parse_ytdlp_version(text(tag));
    context.log("the latest release is " + text(tag));

    QByteArray signature;
    const QUrl signature_url(*folder + QStringLiteral("/SHA2-256SUMS.sig"));
    if (const auto got = fetch_to_memory(signature_url, request.limits.signature, signature); !got) {
        context.log("no signature: " + text(got.reason));
        return report(got.failure == fetch_failure::host_answer ? update_outcome::check_failed : outcome_of(got.failure),
                      got.failure == fetch_failure::host_answer
                          ? "the release " + text(tag) + " comes without a signature the program could fetch (" +
                                text(got.reason) + ")"
                          : fetch_sentence(got, request.folder));
    }
    if (const auto problem = release::signature_problem(
            std::string_view(sums.constData(), static_cast<std::size_t>(sums.size())),
            std::string_view(signature.constData(), static_cast<std::size_t>(signature.size())),
            std::string_view(sites.release_key.constData(), static_cast<std::size_t>(sites.release_key.size())))) {
        context.log("SHA2-256SUMS of " + text(tag) + ": " + *problem);
        return report(update_outcome::check_failed,
                      "the checksums of yt-dlp's release " + text(tag) + " carry no valid signature by its release key");
    }
    context.log("SHA2-256SUMS of " + text(tag) + " carries a valid signature by the release key");
    const auto expected = release::listed_sha256(std::string_view(sums.constData(), static_cast<std::size_t>(sums.size())),
                                                 text(asset));
    if (!expected) {
        return report(update_outcome::check_failed, "yt-dlp's release " + text(tag) + " lists no " + text(asset));
    }

    const auto newest = newest_found(request, context);
    if (newest && tag_version && *tag_version <= *newest) {
        context.log("release " + text(tag) + " is not newer than " + ytdlp::to_string(*newest));
        return report(update_outcome::current, "yt-dlp " + ytdlp::to_string(*newest) + " is its latest release",
                      newest);
    }

    const working_folder work(request.folder);
    if (!work) {
        return report(update_outcome::check_failed, "no working folder could be made in " + path_text(request.folder));
    }
    const auto download = work.path() / "download";
    const QUrl program_url(*folder + QStringLiteral("/") + asset);
    context.log("fetching " + text(program_url.toString()));
    if (const auto got = fetch_to_file(program_url, request.limits.program, download); !got) {
        context.log("not fetched: " + text(got.reason));
        return report(outcome_of(got.failure), fetch_sentence(got, request.folder));
    }
    const auto actual = release::file_sha256(download);
    if (actual != expected) {
        context.log(text(asset) + " does not match its checksum: expected " + *expected + ", got " +
                    actual.value_or("nothing"));
        return report(update_outcome::check_failed,
                      "the downloaded yt-dlp of release " + text(tag) + " does not match its signed checksum");
    }
    context.log(text(asset) + " matches its signed checksum " + *expected);

    // Only now, with its hash matched, is the file made executable and asked.
    if (request.target != target_platform::windows_x86_64) {
        make_executable(download);
    }
    const auto version = version_of(download, request.target, request.limits.version_time);
    if (!version) {
        return report(update_outcome::check_failed,
                      "the downloaded yt-dlp of release " + text(tag) + " did not tell its version");
    }
    context.log(text(asset) + " is version " + ytdlp::to_string(*version));
    if (newest && *version <= *newest) {
        return report(update_outcome::current,
                      "yt-dlp's latest release, " + ytdlp::to_string(*version) + ", is not newer than the " +
                          ytdlp::to_string(*newest) + " already found",
                      newest);
    }
    std::string why;
    if (!put_in_place(download, destination, work.path(), why)) {
        return report(update_outcome::check_failed, "yt-dlp could not be put in place: " + why);
    }
    context.log("yt-dlp " + ytdlp::to_string(*version) + " is in " + path_text(request.folder));
    return report(update_outcome::installed, "yt-dlp " + ytdlp::to_string(*version) + " was installed", version);
}

}  // namespace

target_platform this_platform()
{
#ifdef Q_OS_WIN
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64") ? target_platform::windows_x86_64
                                                                         : target_platform::other;
#elif defined(Q_OS_LINUX)
    const auto cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64")) {
        return target_platform::linux_x86_64;
    }
    return cpu == QLatin1String("arm64") ? target_platform::linux_aarch64 : target_platform::other;
#else
    return target_platform::other;
#endif
}

QString ytdlp_asset_name(target_platform target)
{
    switch (target) {
    case target_platform::linux_x86_64:
        return QStringLiteral("yt-dlp_linux");
    case target_platform::linux_aarch64:
        return QStringLiteral("yt-dlp_linux_aarch64");
    case target_platform::windows_x86_64:
        return QStringLiteral("yt-dlp.exe");
    case target_platform::other:
        break;
    }
    return {};
}

QString ytdlp_program_name(target_platform target)
{
    return target == target_platform::windows_x86_64 ? QStringLiteral("yt-dlp.exe") : QStringLiteral("yt-dlp");
}

QString deno_asset_name(target_platform target)
{
    switch (target) {
    case target_platform::linux_x86_64:
        return QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    case target_platform::linux_aarch64:
        return QStringLiteral("deno-aarch64-unknown-linux-gnu.zip");
    case target_platform::windows_x86_64:
        return QStringLiteral("deno-x86_64-pc-windows-msvc.zip");
    case target_platform::other:
        break;
    }
    return {};
}

QString deno_program_name(target_platform target)
{
    return target == target_platform::windows_x86_64 ? QStringLiteral("deno.exe") : QStringLiteral("deno");
}

update_report update_ytdlp(const update_request& given)
{
    // Addresses with or without a final slash mean the same folder.
    auto request = given;
    for (auto* base : {&request.sites.ytdlp_releases, &request.sites.deno_releases}) {
        while (base->endsWith(QLatin1Char('/'))) {
            base->chop(1);
        }
    }
    const run_context context{request};
    if (request.target == target_platform::other) {
        return report(update_outcome::not_due, "there is no standalone yt-dlp for this platform");
    }
    if (request.if_stale && checked_within_a_day(request.folder)) {
        context.log("checked against its latest release within the last day");
        return report(update_outcome::not_due, "yt-dlp was checked against its latest release within the last day");
    }
    std::error_code error;
    std::filesystem::create_directories(request.folder, error);
    if (error) {
        return report(update_outcome::check_failed,
                      "the folder " + path_text(request.folder) + " cannot be made: " + error.message());
    }
    const auto lock = lock_folder(request.folder);
    if (!lock) {
        context.log("another copy of the program is updating " + path_text(request.folder));
        return report(update_outcome::busy, "another copy of the program is updating yt-dlp");
    }
    // What a copy that was killed mid-update left.
    files::remove_leftovers(request.folder);
    try {
        auto result = update_locked(request, context);
        const bool usable = result.outcome == update_outcome::installed || result.outcome == update_outcome::current;
        if (usable && request.deno && result.version && *result.version >= ytdlp::first_with_js_runtimes) {
            const working_folder work(request.folder);
            result.deno_problem = work ? update_deno(request, context, work)
                                       : "Deno was not updated: no working folder could be made in " +
                                             path_text(request.folder) + ".";
            if (!result.deno_problem.empty()) {
                context.log(result.deno_problem);
            }
        }
        // The day's check is done only when everything it was to bring up to
        // date is: a Deno that failed is tried again on the next run.
        if (usable && result.deno_problem.empty()) {
            touch_checked(request.folder);
        }
        return result;
    } catch (const std::exception& failure) {
        return report(update_outcome::check_failed, failure.what());
    }
}

}  // namespace updater
