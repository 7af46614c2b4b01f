#include "updater/release_fetch.hpp"

#include "files/qstring_paths.hpp"

namespace updater {

namespace {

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

QString seconds(std::chrono::milliseconds time)
{
    return QString::number(static_cast<double>(time.count()) / 1000.0);
}

// The failures the host's answer is refused for.
fetch_result refused(fetch_failure failure, const QString& reason)
{
    return {failure, reason, {}, false};
}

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
    case fetch_failure::too_slow:
        return refused(updater::fetch_failure::refused,
                       QStringLiteral("%1 did not arrive within %2 seconds").arg(name, seconds(limits.transfer_time)));
    case fetch_failure::stalled:
        return refused(updater::fetch_failure::unreachable,
                       QStringLiteral("the release host sent nothing for %1 seconds").arg(seconds(limits.stall_time)));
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
        return refused(is_unreachable(got.network_error) ? updater::fetch_failure::unreachable
                                                         : updater::fetch_failure::host_answer,
                       QStringLiteral("fetching %1: %2").arg(name, got.error_text));
    case fetch_failure::not_written:
        return refused(updater::fetch_failure::not_written,
                       got.error_text.isEmpty() ? QStringLiteral("%1 could not be written").arg(name) : got.error_text);
    case fetch_failure::cancelled:
        break;
    }
    return refused(updater::fetch_failure::cancelled, QStringLiteral("the program is closing"));
}

fetch_result with_redirects(fetch_result result, const network::fetch_result& got)
{
    result.redirects = got.redirects;
    result.disk_full = got.disk_full;
    return result;
}

}  // namespace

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

std::string fetch_sentence(const fetch_result& failed, const std::filesystem::path& folder)
{
    const auto reason = failed.reason.toStdString();
    switch (failed.failure) {
    case fetch_failure::unreachable:
        return "there is no connection to the yt-dlp release host (" + reason + ")";
    case fetch_failure::host_answer:
        return reason;
    case fetch_failure::cancelled:
        return "the program was closing";
    case fetch_failure::not_written:
        return failed.disk_full ? "the disk holding " + files::native_text(folder) + " is full"
                                : "it could not be saved in " + files::native_text(folder) + " (" + reason + ")";
    case fetch_failure::none:
    case fetch_failure::refused:
        break;
    }
    return "the release was refused: " + reason;
}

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

}  // namespace updater
