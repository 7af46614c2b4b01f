/*
 * Processes Qt events by polling, so that a test can wait for timers and queued calls without
 * entering exec().
 */
#include "support/event_loop.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool run_events_until(const std::function<bool()>& done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    // The condition is tested before the deadline, so even a timeout of 0 returns true when it
    // already holds.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void run_events_for(int ms)
{
    run_events_until([] { return false; }, ms);
}
