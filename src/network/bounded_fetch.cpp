#include "network/bounded_fetch.hpp"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace network {

namespace {

std::atomic<bool> cancelled{false};

// How often a download looks at whether the program is closing.
constexpr int cancel_poll_ms = 50;
// Less room than this left beside a file that could not be written: the
// disk is full (a write of the pieces a download arrives in needs more).
constexpr std::uintmax_t full_disk_margin = 1024 * 1024;

bool is_https(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

// One download in progress: the reply, its timers and what has come so far.
// Everything the reply's handlers touch outlives the reply.
class transfer {
public:
    transfer(const QUrl& url, const fetch_limits& limits, const std::function<bool(const QByteArray&)>& sink)
        : url_(url), current_(url), limits_(limits), sink_(sink)
    {
    }

    fetch_result run()
    {
        QNetworkRequest request(url_);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(10);
        request.setTransferTimeout(static_cast<int>(limits_.stall_time.count()) + 1);  // 0 would mean none
        reply_.reset(network_.get(request));
        connect_reply();
        start_timers();
        if (!reply_->isFinished()) {
            loop_.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (result_.failure == fetch_failure::none) {
            finish();
        }
        return result_;
    }

private:
    int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // The first reason wins; aborting finishes the reply at once.
    void stop(fetch_failure failure)
    {
        if (result_.failure == fetch_failure::none) {
            result_.failure = failure;
        }
        reply_->abort();
    }

    bool may_follow(const QUrl& next) const
    {
        return limits_.https_only ? is_https(next) : !(is_https(current_) && !is_https(next));
    }

    void on_redirect(const QUrl& next)
    {
        result_.redirects << next;
        if (!may_follow(next)) {
            result_.refused_redirect = next;
            stop(fetch_failure::redirect_refused);
            return;
        }
        current_ = next;
        emit reply_->redirectAllowed();
    }

    void on_headers()
    {
        const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
        const bool is_redirect = status() >= 300 && status() < 400;
        if (!is_redirect && announced.isValid() && announced.toLongLong() > limits_.max_bytes) {
            stop(fetch_failure::too_large);
        }
    }

    // Hands on what came; false when the download was stopped for it.
    bool take(const QByteArray& piece)
    {
        received_ += piece.size();
        if (received_ > limits_.max_bytes) {
            stop(fetch_failure::too_large);
        } else if (!piece.isEmpty() && !sink_(piece)) {
            stop(fetch_failure::not_written);
        }
        return result_.failure == fetch_failure::none;
    }

    void on_data()
    {
        stall_.start();
        if (status() >= 300) {
            reply_->readAll();  // an error page or a redirect's body: not the file
            return;
        }
        take(reply_->read(limits_.max_bytes + 1 - received_));
    }

    void connect_reply()
    {
        QNetworkReply* const reply = reply_.get();
        QObject::connect(reply, &QNetworkReply::redirected, &loop_, [this](const QUrl& next) { on_redirect(next); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop_, [this] { on_headers(); });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop_, [this] { on_data(); });
        QObject::connect(reply, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
    }

    void start_timers()
    {
        whole_.setSingleShot(true);
        stall_.setSingleShot(true);
        QObject::connect(&whole_, &QTimer::timeout, &loop_, [this] { stop(fetch_failure::too_slow); });
        QObject::connect(&stall_, &QTimer::timeout, &loop_, [this] { stop(fetch_failure::stalled); });
        QObject::connect(&poll_, &QTimer::timeout, &loop_, [this] {
            if (cancelled) {
                stop(fetch_failure::cancelled);
            }
        });
        whole_.start(static_cast<int>(limits_.transfer_time.count()));
        stall_.start(static_cast<int>(limits_.stall_time.count()));
        poll_.start(cancel_poll_ms);
    }

    // The answer once the reply has ended without a limit stopping it.
    void finish()
    {
        result_.status = status();
        if (result_.status >= 400) {
            result_.status_phrase = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            result_.failure = fetch_failure::error_status;
        } else if (reply_->error() == QNetworkReply::OperationCanceledError) {
            result_.failure = fetch_failure::stalled;  // the request's own transfer time-out
        } else if (reply_->error() != QNetworkReply::NoError) {
            result_.failure = fetch_failure::network_error;
            result_.network_error = reply_->error();
            result_.error_text = reply_->errorString();
        } else if (result_.status >= 300) {
            result_.failure = fetch_failure::redirect_not_followed;
        } else {
            take(reply_->read(limits_.max_bytes + 1 - received_));
        }
    }

    const QUrl url_;
    QUrl current_;  // the address last asked, after redirects
    const fetch_limits& limits_;
    const std::function<bool(const QByteArray&)>& sink_;
    fetch_result result_;
    qint64 received_ = 0;
    QNetworkAccessManager network_;
    QEventLoop loop_;
    QTimer whole_;
    QTimer stall_;
    QTimer poll_;
    std::unique_ptr<QNetworkReply> reply_;
};

}  // namespace

fetch_result fetch(const QUrl& url, const fetch_limits& limits, const std::function<bool(const QByteArray&)>& sink)
{
    fetch_result result;
    if (limits.https_only && !is_https(url)) {
        result.failure = fetch_failure::not_https;
        return result;
    }
    if (cancelled) {
        result.failure = fetch_failure::cancelled;
        return result;
    }
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return transfer(url, limits, sink).run();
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
    // Made readable by its owner alone (0600) whatever the umask; a caller
    // that puts it in place gives it the permissions it is to have.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        result = fetch(url, limits, [&out](const QByteArray& piece) { return out.write(piece) == piece.size(); });
        if (!out.flush() && result) {
            result.failure = fetch_failure::not_written;
        }
    } else {
        result.failure = fetch_failure::not_written;
    }
    if (result.failure == fetch_failure::not_written) {
        result.error_text = QStringLiteral("%1 could not be written: %2").arg(out.fileName(), out.errorString());
        // A write fails for a full disk with no error of its own in Qt; what
        // is left on the disk tells.
        std::error_code error;
        const auto room = std::filesystem::space(file.parent_path(), error);
        result.disk_full = !error && room.available < full_disk_margin;
    }
    return result;
}

void cancel_all_fetches()
{
    cancelled = true;
}

void allow_fetches()
{
    cancelled = false;
}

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

}  // namespace network
