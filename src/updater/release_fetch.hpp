#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>

namespace updater {

// Bounds on one download from a release host, so that a slow, silent or
// hostile host can neither hold the updater nor fill the disk or memory.
struct fetch_limits {
    qint64 max_bytes = 64 * 1024;
    std::chrono::milliseconds transfer_time{60000};  // for the whole download
    std::chrono::milliseconds stall_time{20000};     // with no byte arriving
};

// Why a download failed, as far as the user is concerned.
enum class fetch_failure {
    none,
    unreachable,  // no connection: the name did not resolve, refused, timed out
    host_answer,  // the host (or a proxy) answered with an error status or a failed TLS handshake
    refused,      // too large, too slow, a redirect off HTTPS: the host's answer was not taken
    not_written,  // the file could not be written here (a full disk among others)
    cancelled,    // the program is closing
};

struct fetch_result {
    fetch_failure failure = fetch_failure::none;
    QString reason;          // one clause, empty on success
    QList<QUrl> redirects;   // every address redirected to, in order
    bool disk_full = false;  // not_written because the disk holding the file is full
    explicit operator bool() const { return failure == fetch_failure::none; }
};

// One HTTPS GET of `url` through the system's proxy settings, following
// redirects only to HTTPS addresses, handing each piece of the body to
// `sink` (which returns false to stop: a write failed). Runs a local event
// loop; call on a thread of its own (never the UI thread).
fetch_result fetch(const QUrl& url, const fetch_limits& limits, const std::function<bool(const QByteArray&)>& sink);

// The body, whole, into memory.
fetch_result fetch_to_memory(const QUrl& url, const fetch_limits& limits, QByteArray& body);

// The body into `file`, which exists already (a claimed working file) and
// is overwritten.
fetch_result fetch_to_file(const QUrl& url, const fetch_limits& limits, const std::filesystem::path& file);

// Ends every download in progress within a fraction of a second and makes
// every later one fail at once as cancelled; from any thread. For the end of
// the program, so that no update holds its exit.
void cancel_all_fetches();

// Undoes cancel_all_fetches() (for tests that run one updater after another).
void allow_fetches();

}  // namespace updater
