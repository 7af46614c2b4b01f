#include "shell/header_fetch.hpp"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& reason)
{
    throw std::runtime_error(reason.toStdString());
}

QString size_text(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0) {
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

int remaining_ms(const QDeadlineTimer& deadline)
{
    return static_cast<int>(deadline.remainingTime());
}

bool is_error_status(int status)
{
    return status >= 400 && status <= 599;
}

// Looks the host up before anything else, so that a name that does not
// resolve fails before the TLS stack is loaded; the connection that follows
// takes the address from the lookup cache.
void resolve_host(const QString& host, const QDeadlineTimer& deadline, const QString& too_slow)
{
    if (host.isEmpty()) {
        return;
    }
    QEventLoop loop;
    std::optional<QHostInfo> answer;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const int lookup = QHostInfo::lookupHost(host, &loop, [&](const QHostInfo& info) {
        answer = info;
        loop.quit();
    });
    timer.start(remaining_ms(deadline));
    if (!answer) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!answer) {
        QHostInfo::abortHostLookup(lookup);
        fail(too_slow);
    }
    if (answer->error() == QHostInfo::HostNotFound) {
        fail(QStringLiteral("Host %1 not found").arg(host));
    }
    if (answer->error() != QHostInfo::NoError) {
        fail(QStringLiteral("looking up %1: %2").arg(host, answer->errorString()));
    }
}

}  // namespace

QByteArray fetch_url(const QString& url_text, const FetchLimits& limits)
{
    const QUrl url(url_text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        fail(QStringLiteral("not a valid URL"));
    }

    const QDeadlineTimer time_left(limits.time_limit);
    const QString too_large = QStringLiteral("the answer is larger than %1").arg(size_text(limits.max_body_bytes));
    const QString too_slow = QStringLiteral("no complete answer within %1 ms").arg(limits.time_limit.count());
    resolve_host(url.host(), time_left, too_slow);

    // Everything the reply's handlers touch outlives the reply.
    QNetworkAccessManager network;
    QByteArray body;
    QString failure;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);

    QNetworkRequest request(url);
    request.setTransferTimeout(remaining_ms(time_left) + 1);  // 0 would mean none
    const std::unique_ptr<QNetworkReply> reply(network.get(request));

    // The first reason wins; aborting finishes the reply at once.
    const auto stop = [&](const QString& reason) {
        if (failure.isEmpty()) {
            failure = reason;
        }
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > limits.max_body_bytes) {
            stop(too_large);
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->read(limits.max_body_bytes + 1 - body.size());
        if (body.size() > limits.max_body_bytes) {
            stop(too_large);
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(too_slow); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    deadline.start(remaining_ms(time_left));
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    deadline.stop();

    if (!failure.isEmpty()) {
        fail(failure);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && is_error_status(status.toInt())) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(QStringLiteral("the server answered with status %1 %2").arg(status.toInt()).arg(reason).trimmed());
    }
    if (reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError) {
        fail(too_slow);  // the transfer time-out fired before our deadline
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
    }
    body += reply->read(limits.max_body_bytes + 1 - body.size());
    if (body.size() > limits.max_body_bytes) {
        fail(too_large);
    }
    return body;
}
