#include "updater/release_fetch.hpp"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace updater {

namespace {

std::atomic<bool> cancelled{false};

// How often a download looks at whether the program is closing.
constexpr int cancel_poll_ms = 50;
// Less room than this left beside a file that could not be written: the
// disk is full (a write of the pieces a download arrives in needs more).
constexpr std::uintmax_t full_disk_margin = 1024 * 1024;

QString size_text(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0) {
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    }
    if (bytes % 1024 == 0) {
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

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

}  // namespace

void cancel_all_fetches()
{
    cancelled = true;
}

void allow_fetches()
{
    cancelled = false;
}

fetch_result fetch(const QUrl& url, const fetch_limits& limits, const std::function<bool(const QByteArray&)>& sink)
{
    fetch_result result;
    const auto give_up = [&result](fetch_failure failure, const QString& reason) {
        if (result.failure == fetch_failure::none) {
            result.failure = failure;
            result.reason = reason;
        }
    };
    if (url.scheme() != QLatin1String("https")) {
        give_up(fetch_failure::refused, QStringLiteral("%1 is not an HTTPS address").arg(url.toString()));
        return result;
    }
    if (cancelled) {
        give_up(fetch_failure::cancelled, QStringLiteral("the program is closing"));
        return result;
    }
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    // Everything the reply's handlers touch outlives the reply.
    QNetworkAccessManager network;
    QEventLoop loop;
    QTimer whole;
    QTimer stall;
    QTimer poll;
    qint64 received = 0;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(static_cast<int>(limits.stall_time.count()) + 1);  // 0 would mean none
    const std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply* const answer = reply.get();

    const auto stop = [&](fetch_failure failure, const QString& reason) {
        give_up(failure, reason);
        answer->abort();
    };
    const QString too_large = QStringLiteral("%1 is larger than %2").arg(url.fileName(), size_text(limits.max_bytes));
    QObject::connect(answer, &QNetworkReply::redirected, &loop, [&](const QUrl& next) {
        result.redirects << next;
        if (next.scheme() != QLatin1String("https")) {
            stop(fetch_failure::refused, QStringLiteral("the release host redirected to %1, which is not HTTPS")
                                             .arg(next.toString()));
            return;
        }
        emit answer->redirectAllowed();
    });
    QObject::connect(answer, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant announced = answer->header(QNetworkRequest::ContentLengthHeader);
        const QVariant status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool is_redirect = status.isValid() && status.toInt() >= 300 && status.toInt() < 400;
        if (!is_redirect && announced.isValid() && announced.toLongLong() > limits.max_bytes) {
            stop(fetch_failure::refused, too_large);
        }
    });
    QObject::connect(answer, &QNetworkReply::readyRead, &loop, [&] {
        stall.start();
        const auto status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300) {
            answer->readAll();  // an error page or a redirect's body: not the file
            return;
        }
        const QByteArray piece = answer->read(limits.max_bytes + 1 - received);
        received += piece.size();
        if (received > limits.max_bytes) {
            stop(fetch_failure::refused, too_large);
        } else if (!sink(piece)) {
            stop(fetch_failure::not_written, QStringLiteral("%1 could not be written").arg(url.fileName()));
        }
    });
    whole.setSingleShot(true);
    stall.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, &loop, [&] {
        stop(fetch_failure::refused, QStringLiteral("%1 did not arrive within %2 seconds")
                                         .arg(url.fileName())
                                         .arg(static_cast<double>(limits.transfer_time.count()) / 1000.0));
    });
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        stop(fetch_failure::unreachable, QStringLiteral("the release host sent nothing for %1 seconds")
                                             .arg(static_cast<double>(limits.stall_time.count()) / 1000.0));
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancelled) {
            stop(fetch_failure::cancelled, QStringLiteral("the program is closing"));
        }
    });
    QObject::connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    whole.start(static_cast<int>(limits.transfer_time.count()));
    stall.start(static_cast<int>(limits.stall_time.count()));
    poll.start(cancel_poll_ms);
    if (!answer->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (result.failure != fetch_failure::none) {
        return result;
    }
    const QVariant status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        const QString phrase = answer->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        give_up(fetch_failure::host_answer, QStringLiteral("the release host answered %1 with status %2 %3")
                                                .arg(url.fileName())
                                                .arg(status.toInt())
                                                .arg(phrase)
                                                .trimmed());
        return result;
    }
    if (answer->error() == QNetworkReply::OperationCanceledError) {
        give_up(fetch_failure::unreachable, QStringLiteral("the release host sent nothing for %1 seconds")
                                                .arg(static_cast<double>(limits.stall_time.count()) / 1000.0));
        return result;
    }
    if (answer->error() != QNetworkReply::NoError) {
        give_up(is_unreachable(answer->error()) ? fetch_failure::unreachable : fetch_failure::host_answer,
                QStringLiteral("fetching %1: %2").arg(url.fileName(), answer->errorString()));
        return result;
    }
    if (status.isValid() && status.toInt() >= 300) {
        give_up(fetch_failure::host_answer,
                QStringLiteral("the release host answered %1 with a redirect that was not followed").arg(url.fileName()));
        return result;
    }
    const QByteArray rest = answer->read(limits.max_bytes + 1 - received);
    received += rest.size();
    if (received > limits.max_bytes) {
        give_up(fetch_failure::refused, too_large);
    } else if (!rest.isEmpty() && !sink(rest)) {
        give_up(fetch_failure::not_written, QStringLiteral("%1 could not be written").arg(url.fileName()));
    }
    return result;
}

fetch_result fetch_to_memory(const QUrl& url, const fetch_limits& limits, QByteArray& body)
{
    body.clear();
    return fetch(url, limits, [&body](const QByteArray& piece) {
        body += piece;
        return true;
    });
}

fetch_result fetch_to_file(const QUrl& url, const fetch_limits& limits, const std::filesystem::path& file)
{
    QFile out(QString::fromStdU16String(file.u16string()));
    fetch_result result;
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result = fetch(url, limits, [&out](const QByteArray& piece) { return out.write(piece) == piece.size(); });
        if (!out.flush() && result) {
            result.failure = fetch_failure::not_written;
        }
    } else {
        result.failure = fetch_failure::not_written;
    }
    if (result.failure == fetch_failure::not_written) {
        result.reason = QStringLiteral("%1 could not be written: %2").arg(out.fileName(), out.errorString());
        // A write fails for a full disk with no error of its own in Qt; what
        // is left on the disk tells.
        std::error_code error;
        const auto room = std::filesystem::space(file.parent_path(), error);
        result.disk_full = !error && room.available < full_disk_margin;
    }
    return result;
}

}  // namespace updater
