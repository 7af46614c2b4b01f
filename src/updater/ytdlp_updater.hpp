#pragma once

#include "network/bounded_fetch.hpp"
#include "updater/platform_assets.hpp"
#include "updater/update_folder.hpp"
#include "ytdlp/ytdlp_version.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace updater {

// The one Deno release the program takes, and the SHA-256 (lower-case hex)
// of the Deno program inside each platform's release zip: no other Deno is
// put in place, whatever its release's checksum file says.
struct deno_pin {
    QString version;  // e.g. 2.9.6, of the release <deno_releases>/download/v2.9.6
    std::string linux_x86_64;
    std::string linux_aarch64;
    std::string windows_x86_64;
};

// Where releases come from, whose signature they must carry and which Deno
// is taken. The program takes these from its build (release_sites.hpp);
// tests pass a local server, a throwaway key and their own Deno.
struct release_sites {
    QString ytdlp_releases;   // e.g. https://github.com/yt-dlp/yt-dlp/releases
    QString deno_releases;    // e.g. https://github.com/denoland/deno/releases
    QByteArray release_key;   // yt-dlp's armoured public signing key
    deno_pin deno;
};

// Bounds on each download and on asking the new program its version.
struct update_limits {
    network::fetch_limits sums{64 * 1024, std::chrono::seconds(60), std::chrono::seconds(20)};
    network::fetch_limits signature{16 * 1024, std::chrono::seconds(60), std::chrono::seconds(20)};
    network::fetch_limits program{100LL * 1024 * 1024, std::chrono::minutes(15), std::chrono::seconds(60)};
    network::fetch_limits deno_zip{200LL * 1024 * 1024, std::chrono::minutes(20), std::chrono::seconds(60)};
    std::uintmax_t deno_program_bytes = 400ULL * 1024 * 1024;  // unpacked
    std::chrono::milliseconds version_time{30000};
};

struct update_request {
    release_sites sites;
    update_limits limits;
    std::filesystem::path folder;     // where yt-dlp and Deno are put
    QStringList compared_folders;     // where the yt-dlp copies a new release must be newer than stand
    target_platform target = this_platform();
    // One release's own folders (<releases>/download/<tag>) to take the files
    // from instead of the latest release's; empty for the latest. Only the
    // Windows bundling sets them (update_downloader_command.hpp says why).
    QString ytdlp_folder;
    QString deno_folder;
    bool deno = true;
    // Do nothing when the folder's copy was checked against its release
    // within the last day.
    bool if_stale = false;
    // One diagnostic line per check; standard output by default.
    std::function<void(const std::string&)> log;
};

enum class update_outcome {
    installed,     // a newer yt-dlp is now in the folder
    current,       // the latest release is not newer than the newest copy found
    not_due,       // checked within the last day (if_stale), or nothing for this platform
    busy,          // another copy of the program is updating the folder
    unreachable,   // no connection to the release host
    host_answer,   // the host answered with an error
    check_failed,  // a signature, checksum, version or size check failed: nothing was put in place
    cancelled,     // the program is closing
    still_running, // the update goes on in the background (the window's answer
                   // to a failed job that could not wait for it)
};

struct update_report {
    update_report() = default;
    update_report(update_outcome outcome_, std::string reason_, std::optional<ytdlp::ytdlp_version> version_ = {})
        : outcome(outcome_), reason(std::move(reason_)), version(version_)
    {
    }

    update_outcome outcome = update_outcome::not_due;
    std::string reason;                    // one sentence for the user
    std::optional<ytdlp::ytdlp_version> version;  // the release's, when known
    // Why Deno was not brought up to date, when it was due and was not; the
    // day's check then counts as not done.
    std::string deno_problem;
    // The tag of the release the update was about, once the host named one.
    std::string release_tag;
};

// Brings the folder's yt-dlp (and Deno, where yt-dlp can use it) up to the
// latest release, each file checked before it is run or put in place. Never
// throws; blocks for as long as the downloads take, within the limits. Call
// on a thread of its own.
update_report update_ytdlp(const update_request& request);

}  // namespace updater
