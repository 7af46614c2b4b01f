/*
 * Downloads one URL into memory within a single time budget. fetch_url checks the URL, resolves
 * the host while a local event loop keeps the thread's events moving, and passes the time that is
 * left to the network fetcher. Failures on the way become a std::runtime_error whose text the
 * header can print as it stands.
 */
#include "shell/header_fetch.hpp"

#include "network/bounded_fetch.hpp"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& reason)
{
    // toStdString encodes as UTF-8, which load_image_from_url reverses with fromUtf8.
    throw std::runtime_error(reason.toStdString());
}

int remaining_ms(const QDeadlineTimer& deadline)
{
    // Gives 0 once the deadline has passed; the cast to int holds for limits of up to about 24
    // days.
    return static_cast<int>(deadline.remainingTime());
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
    // If the callback already ran inside lookupHost, its quit had no effect on a loop that was not
    // yet running, and entering the loop now would wait for the timer.
    if (!answer) {
        // Clicks and key presses stay queued during the wait, so they cannot start other work from
        // inside this call.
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

// Why the logo could not be had, in the header's words.
QString reason_for(const network::fetch_result& got, const QString& too_large, const QString& too_slow)
{
    using network::fetch_failure;
    switch (got.failure) {
    case fetch_failure::too_large:
        return too_large;
    case fetch_failure::too_slow:
    case fetch_failure::stalled:
        return too_slow;
    case fetch_failure::error_status:
        return QStringLiteral("the server answered with status %1 %2").arg(got.status).arg(got.status_phrase).trimmed();
    case fetch_failure::network_error:
        // A timeout reported by the network layer reads the same as running over the limit set
        // here.
        return got.network_error == QNetworkReply::TimeoutError ? too_slow : got.error_text;
    case fetch_failure::redirect_refused:
        return QStringLiteral("Insecure redirect");
    case fetch_failure::redirect_not_followed:
        return QStringLiteral("the server answered with a redirect that was not followed");
    case fetch_failure::cancelled:
        return QStringLiteral("the program is closing");
    case fetch_failure::none:
    case fetch_failure::not_https:
    case fetch_failure::not_written:
        break;
    }
    return QStringLiteral("not a valid URL");
}

}  // namespace

QByteArray fetch_url(const QString& url_text, const FetchLimits& limits)
{
    const QUrl url(url_text, QUrl::StrictMode);
    // Text without a scheme, such as "logo.png", parses as a relative URL and is refused here.
    if (!url.isValid() || url.isRelative()) {
        fail(QStringLiteral("not a valid URL"));
    }

    // The clock starts before the lookup: if that takes 300 of 5000 ms, the fetch gets the
    // remaining 4700 ms.
    const QDeadlineTimer time_left(limits.time_limit);
    const QString too_large =
        QStringLiteral("the answer is larger than %1").arg(network::size_text(limits.max_body_bytes));
    const QString too_slow = QStringLiteral("no complete answer within %1 ms").arg(limits.time_limit.count());
    resolve_host(url.host(), time_left, too_slow);

    // The rest of the time for the whole answer; no stall limit of its own.
    const std::chrono::milliseconds rest(remaining_ms(time_left));
    const network::fetch_limits bounds{limits.max_body_bytes, rest, rest, false};
    QByteArray body;
    const auto got = network::fetch_to_memory(url, bounds, body);
    if (!got) {
        fail(reason_for(got, too_large, too_slow));
    }
    return body;
}
