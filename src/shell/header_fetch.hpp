#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// Bounds on one download, so that a slow, silent or hostile host can neither
// hold the caller nor fill its memory.
struct FetchLimits {
    std::chrono::milliseconds time_limit{5000};  // for the whole download
    qint64 max_body_bytes = 4 * 1024 * 1024;
};

// One GET of `url` through the program's one fetcher (network::fetch: no
// headers of our own, certificates verified, the system's proxy settings, a
// redirect never followed from HTTPS to HTTP), after looking its host up.
// Runs a local event loop until the answer is complete; call on a thread with
// an event dispatcher. Returns the body; throws std::runtime_error with the
// reason, in the header's own words, on a transport error, an error status
// (400 and above), a body over the size limit or a time-out.
QByteArray fetch_url(const QString& url, const FetchLimits& limits);
