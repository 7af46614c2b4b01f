/*
 * Downloads from a release host within given limits and puts failures into the updater's terms.
 * Each download passes through in_words, which picks the kind of failure and the text for the log,
 * and then with_redirects, which insists on status 200 and keeps the raw details. From a failed
 * result, outcome_of gives what the update comes to and fetch_sentence what the user reads. The
 * redirects recorded on the way let release_folder tell which release the host's "latest" stands
 * for.
 */
#include "updater/release_fetch.hpp"

#include "files/qstring_paths.hpp"

#include <QRegularExpression>

namespace updater {

namespace {

// Separates errors where no usable connection came about from those where something answered.
// Errors not listed, a failed TLS handshake among them, count as the host's answer.
bool is_unreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// Fractions are kept: 1500 ms becomes "1.5" and 30000 ms becomes "30".
QString seconds(std::chrono::milliseconds time)
{
    return QString::number(static_cast<double>(time.count()) / 1000.0);
}

// The failures the host's answer is refused for.
fetch_result refused(fetch_failure failure, const QString& reason)
{
    return {failure, reason, {}, false};
}

// Both namespaces have a fetch_failure. The local using declaration makes the bare name the
// network one, which is why the updater's own is spelled out here.
fetch_result in_words(const network::fetch_result& got, const QUrl& url, const network::fetch_limits& limits)
{
    using network::fetch_failure;
    const auto name = url.fileName();
    switch (got.failure) {
    case fetch_failure::none:
        return {};
    case fetch_failure::not_https:
        return refused(updater::fetch_failure::refused, QStringLiteral("%1 is not an HTTPS address").arg(url.toString()));
    case fetch_failure::redirect_refused:
        return refused(updater::fetch_failure::refused,
                       QStringLiteral("the release host redirected to %1, which is not HTTPS")
                           .arg(got.refused_redirect.toString()));
    case fetch_failure::too_large:
        return refused(updater::fetch_failure::refused,
                       QStringLiteral("%1 is larger than %2").arg(name, network::size_text(limits.max_bytes)));
    // Too slow and stalled are kept apart on purpose: a transfer that exceeds its whole time is
    // refused and becomes check_failed, while a host that falls silent counts as unreachable.
    case fetch_failure::too_slow:
        return refused(updater::fetch_failure::refused,
                       QStringLiteral("%1 did not arrive within %2 seconds").arg(name, seconds(limits.transfer_time)));
    case fetch_failure::stalled:
        return refused(updater::fetch_failure::unreachable,
                       QStringLiteral("the release host sent nothing for %1 seconds").arg(seconds(limits.stall_time)));
    // The status phrase can be empty, and trimmed() then takes off the space left at the end.
    case fetch_failure::error_status:
        return refused(updater::fetch_failure::host_answer,
                       QStringLiteral("the release host answered %1 with status %2 %3")
                           .arg(name)
                           .arg(got.status)
                           .arg(got.status_phrase)
                           .trimmed());
    case fetch_failure::redirect_not_followed:
        return refused(updater::fetch_failure::host_answer,
                       QStringLiteral("the release host answered %1 with a redirect that was not followed").arg(name));
    case fetch_failure::network_error:
        // One network error can mean either: a timeout is unreachable, while a failed TLS
        // handshake is the host's answer.
        return refused(is_unreachable(got.network_error) ? updater::fetch_failure::unreachable
                                                         : updater::fetch_failure::host_answer,
                       QStringLiteral("fetching %1: %2").arg(name, got.error_text));
    case fetch_failure::not_written:
        return refused(updater::fetch_failure::not_written,
                       got.error_text.isEmpty() ? QStringLiteral("%1 could not be written").arg(name) : got.error_text);
    case fetch_failure::cancelled:
        break;
    }
    // Reached by a cancelled fetch, the one case that leaves the switch without returning.
    return refused(updater::fetch_failure::cancelled, QStringLiteral("the program is closing"));
}

// A download counts only as a whole answer with status 200: anything else
// (a 203 or 206, a redirect loop that Qt ends with an empty answer) is the
// host's answer, not the file.
fetch_result with_redirects(fetch_result result, const network::fetch_result& got)
{
    if (got.failure == network::fetch_failure::none && got.status != 200) {
        result = refused(fetch_failure::host_answer,
                         QStringLiteral("the release host answered with status %1, not 200").arg(got.status));
    }
    // Copied after the status check, because that check replaces the whole result and would wipe
    // them. They are filled in on success as well: release_folder needs the redirects of a
    // download that worked.
    result.redirects = got.redirects;
    result.disk_full = got.disk_full;
    result.kind = got.failure;
    result.status = got.status;
    result.network_error = got.network_error;
    return result;
}

bool is_tls_failure(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::SslHandshakeFailedError;
}

}  // namespace

// A file that could not be written and an answer that was refused both come to check_failed. The
// value none has no outcome of its own, so this is meant for results that failed.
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

fetch_result download_to_memory(const QUrl& url, const network::fetch_limits& limits, QByteArray& body)
{
    const auto got = network::fetch_to_memory(url, limits, body);
    return with_redirects(in_words(got, url, limits), got);
}

fetch_result download_to_file(const QUrl& url, const network::fetch_limits& limits, const std::filesystem::path& file)
{
    const auto got = network::fetch_to_file(url, limits, file);
    return with_redirects(in_words(got, url, limits), got);
}

// Works from the coarse failure first and looks at the raw kind, status and network error where
// one failure covers several causes.
std::string fetch_sentence(const fetch_result& failed, const std::filesystem::path& folder, release_host host)
{
    const std::string name = host == release_host::deno ? "Deno's release host" : "the yt-dlp release host";
    switch (failed.failure) {
    case fetch_failure::unreachable:
        // A stalled transfer did have a connection, so saying there is none would mislead.
        if (failed.kind == network::fetch_failure::stalled) {
            return name + " stopped sending the release";
        }
        return "there is no connection to " + name;
    case fetch_failure::host_answer:
        if (failed.kind == network::fetch_failure::network_error && is_tls_failure(failed.network_error)) {
            return "the connection to " + name + " could not be secured";
        }
        // Three ways a host can send redirects and no file: one that was not followed, too many in
        // a row, or a fetch that ended without an error on a status outside 200 to 299. A 206
        // after a redirect is not among them and is told by its status below.
        if (failed.kind == network::fetch_failure::redirect_not_followed ||
            failed.network_error == QNetworkReply::TooManyRedirectsError ||
            (failed.kind == network::fetch_failure::none && !failed.redirects.isEmpty() &&
             (failed.status < 200 || failed.status >= 300))) {
            return name + " sent no file, only redirects";
        }
        // The kind none can get here because with_redirects turns a finished fetch with a status
        // such as 203 into host_answer.
        if (failed.kind == network::fetch_failure::error_status || failed.kind == network::fetch_failure::none) {
            return name + " answered with status " + std::to_string(failed.status) + " instead of the file";
        }
        return "the answer of " + name + " could not be read";
    case fetch_failure::cancelled:
        return "the program was closing";
    case fetch_failure::not_written:
        return failed.disk_full ? "the disk holding " + files::native_text(folder) + " is full"
                                : "it could not be saved in " + files::native_text(folder);
    case fetch_failure::none:
    case fetch_failure::refused:
        break;
    }
    // What is left is mostly the refused downloads, told apart by the raw kind. Size and time have
    // their own sentences, and the rest end in the one about HTTPS.
    switch (failed.kind) {
    case network::fetch_failure::too_large:
        return "what " + name + " sent is larger than a release can be";
    case network::fetch_failure::too_slow:
        return name + " did not send the release in time";
    default:
        break;
    }
    return name + " sent the program to an address that is not HTTPS";
}

bool release_tag_taken(const QString& tag)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Za-z._-]{1,40}$"));
    // The pattern allows dots, so "." and ".." have to be excluded by name: as part of an address
    // they would mean a step in the path, not a release.
    return form.match(tag).hasMatch() && tag != QLatin1String(".") && tag != QLatin1String("..");
}

std::optional<QString> release_folder(const QString& base, const QList<QUrl>& redirects)
{
    // With base B, a hop to B/download/2025.01.15/SHA2-256SUMS leaves "2025.01.15/SHA2-256SUMS"
    // after the prefix, the tag is "2025.01.15", and the result is B/download/2025.01.15.
    const QString prefix = base + QStringLiteral("/download/");
    for (const auto& hop : redirects) {
        const QString address = hop.toString();
        // Hops to other places, such as a storage host the file is finally served from, say
        // nothing about the release.
        if (!address.startsWith(prefix)) {
            continue;
        }
        const auto tag = address.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        // The first hop under the prefix settles it: when its tag is not acceptable, later hops
        // are not tried.
        return release_tag_taken(tag) ? std::optional<QString>(prefix + tag) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace updater
