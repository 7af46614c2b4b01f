#include "shell/header_fetch.hpp"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>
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

bool is_error_status(int status)
{
    return status >= 400 && status <= 599;
}

}  // namespace

QByteArray fetch_url(const QString& url_text, const FetchLimits& limits)
{
    const QUrl url(url_text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        fail(QStringLiteral("not a valid URL"));
    }

    const auto limit_ms = static_cast<int>(limits.time_limit.count());
    const QString too_large = QStringLiteral("the answer is larger than %1").arg(size_text(limits.max_body_bytes));
    const QString too_slow = QStringLiteral("no complete answer within %1 ms").arg(limit_ms);

    // Everything the reply's handlers touch outlives the reply.
    QNetworkAccessManager network;
    QByteArray body;
    QString failure;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);

    QNetworkRequest request(url);
    request.setTransferTimeout(limit_ms);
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

    deadline.start(limits.time_limit);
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
