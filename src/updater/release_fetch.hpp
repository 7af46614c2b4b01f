#pragma once

#include "network/bounded_fetch.hpp"
#include "updater/ytdlp_updater.hpp"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>

// The downloads from a release host (network/bounded_fetch), their failures
// in the updater's words.
namespace updater {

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
    QString reason;          // the details, for the log; empty on success
    QList<QUrl> redirects;   // every address redirected to, in order
    bool disk_full = false;  // not_written because the disk holding the file is full
    network::fetch_failure kind = network::fetch_failure::none;  // what the fetch itself said
    int status = 0;          // the host's last status
    QNetworkReply::NetworkError network_error = QNetworkReply::NoError;
    explicit operator bool() const { return failure == fetch_failure::none; }
};

// Whose host a download was from, as the user is told.
enum class release_host { ytdlp, deno };

// The body, whole, into memory.
fetch_result download_to_memory(const QUrl& url, const network::fetch_limits& limits, QByteArray& body);

// The body into `file`, a claimed working file, created or overwritten.
fetch_result download_to_file(const QUrl& url, const network::fetch_limits& limits, const std::filesystem::path& file);

// What an update whose download failed comes to.
update_outcome outcome_of(fetch_failure failure);

// Why a download failed, in plain words for the user, without the host's
// words or the libraries' texts (those are in the result's reason, for the
// log); a file not written is told by the folder the user knows, `folder`,
// rather than the working file.
std::string fetch_sentence(const fetch_result& failed, const std::filesystem::path& folder,
                           release_host host = release_host::ytdlp);

// The address of the folder of the release that `redirects` lead to from
// `<base>/latest/download/...`: `<base>/download/<tag>`, for a tag of the
// form releases have (release_tag_taken).
std::optional<QString> release_folder(const QString& base, const QList<QUrl>& redirects);

// Whether `tag` is one the updater takes: 1 to 40 letters, digits, dots,
// underscores and hyphens, and neither "." nor "..". Nothing else a host
// sends as a tag reaches a message or an address.
bool release_tag_taken(const QString& tag);

}  // namespace updater
