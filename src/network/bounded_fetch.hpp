#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>

// One GET with limits, for every download the program makes itself (the
// logo, yt-dlp's and Deno's releases): a slow, silent or hostile host can
// neither hold the caller nor fill its memory or disk. Each caller words the
// failures its own way.
namespace network {

struct fetch_limits {
    qint64 max_bytes = 64 * 1024;
    std::chrono::milliseconds transfer_time{60000};  // for the whole download
    std::chrono::milliseconds stall_time{20000};     // with no byte arriving
    // Only an https:// address is fetched, and a redirect is followed only
    // to one; otherwise a redirect is followed unless it leaves HTTPS.
    bool https_only = true;
};

enum class fetch_failure {
    none,
    not_https,          // the address is not https:// (https_only)
    redirect_refused,   // a redirect that the rules above do not follow (the address is in `refused_redirect`)
    too_large,          // announced or sent more than max_bytes
    too_slow,           // not complete within transfer_time
    stalled,            // nothing arrived for stall_time
    error_status,       // the host answered 400 or more (`status`, `status_phrase`)
    redirect_not_followed,  // the last answer was a redirect
    network_error,      // the connection or TLS failed (`network_error`, `error_text`)
    not_written,        // the sink refused a piece
    cancelled,          // cancel_all_fetches()
};

struct fetch_result {
    fetch_failure failure = fetch_failure::none;
    QList<QUrl> redirects;  // every address redirected to, in order
    QUrl refused_redirect;
    int status = 0;
    QString status_phrase;
    QNetworkReply::NetworkError network_error = QNetworkReply::NoError;
    QString error_text;
    bool disk_full = false;  // not_written by fetch_to_file because the disk holding the file is full
    explicit operator bool() const { return failure == fetch_failure::none; }
};

// One GET of `url` through the system's proxy settings, handing each piece
// of the body to `sink` (which returns false to stop: a write failed). Runs
// a local event loop; call on a thread with an event dispatcher, never one
// that must stay responsive.
fetch_result fetch(const QUrl& url, const fetch_limits& limits, const std::function<bool(const QByteArray&)>& sink);

// The body, whole, into memory.
fetch_result fetch_to_memory(const QUrl& url, const fetch_limits& limits, QByteArray& body);

// The body into `file`, created or overwritten; `error_text` says why not
// when it is not_written.
fetch_result fetch_to_file(const QUrl& url, const fetch_limits& limits, const std::filesystem::path& file);

// Ends every download in progress within a fraction of a second and makes
// every later one fail at once as cancelled; from any thread. For the end of
// the program, so that no download holds its exit.
void cancel_all_fetches();

// Undoes cancel_all_fetches() (for tests that run one download after another).
void allow_fetches();

// A limit in words: "4 MiB", "64 KiB" or "1000 bytes".
QString size_text(qint64 bytes);

}  // namespace network
