#pragma once

#include "updater/update_run.hpp"

#include <QString>

#include <optional>
#include <string>

namespace updater {

// yt-dlp's release to be fetched: its own folder on the host, its tag, and
// the SHA-256 its signed list gives for this platform's program.
struct signed_release {
    QString folder;  // <releases>/download/<tag>
    QString tag;
    std::string program_sha256;
};

// Asks for the latest release's SHA2-256SUMS (or the request's pinned
// release's), takes the release's folder from the redirect, and checks the
// list's signature by the release key. The release, or in `refused` what
// the update comes to instead.
std::optional<signed_release> find_signed_release(const update_run& run, update_report& refused);

}  // namespace updater
