#include "shell/post_to_ui.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Pending actions ordered by due time, then by posting order.
using queue_key = std::pair<clock_type::time_point, std::uint64_t>;

struct ui_queue {
    std::mutex mutex;
    QTimer* timer = nullptr;  // lives on the UI thread; null when detached
    std::map<queue_key, std::function<void()>> pending;
    std::uint64_t next_sequence = 0;
};

ui_queue& queue()
{
    static ui_queue instance;
    return instance;
}

// UI thread: arms the timer for the earliest pending action.
void rearm()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.timer == nullptr) {
        return;
    }
    if (q.pending.empty()) {
        q.timer->stop();
        return;
    }
    const auto wait = q.pending.begin()->first.first - clock_type::now();
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    q.timer->start(static_cast<int>(std::max<long long>(0, wait_ms)));
}

// UI thread: takes the earliest action if it is due.
std::function<void()> take_due_action()
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.timer == nullptr || q.pending.empty() ||
        q.pending.begin()->first.first > clock_type::now()) {
        return {};
    }
    auto node = q.pending.extract(q.pending.begin());
    return std::move(node.mapped());
}

// UI thread: runs every due action, one at a time. The timer is re-armed
// before each action, so a modal box opened by one action does not hold up
// the ones that fall due while it is open.
void run_due_actions()
{
    while (auto action = take_due_action()) {
        rearm();
        action();
    }
    rearm();
}

void detach()
{
    auto& q = queue();
    std::map<queue_key, std::function<void()>> dropped;
    {
        std::lock_guard lock(q.mutex);
        q.timer = nullptr;
        dropped.swap(q.pending);
    }
    // `dropped` is destroyed here, outside the lock: the captured state of an
    // action may itself post.
}

}  // namespace

void attach_ui_queue(QObject* owner)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, &run_due_actions);
    QObject::connect(timer, &QObject::destroyed, &detach);
    {
        auto& q = queue();
        std::lock_guard lock(q.mutex);
        q.timer = timer;
    }
    rearm();
}

void post_to_ui(int delay_ms, std::function<void()> action)
{
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.timer == nullptr) {
        return;  // no window any more: the action is dropped
    }
    const auto due = clock_type::now() + std::chrono::milliseconds(std::max(0, delay_ms));
    q.pending.emplace(queue_key{due, q.next_sequence++}, std::move(action));
    // The timer cannot be started from this thread: ask the UI thread to re-arm
    // it. Holding the lock keeps the timer alive until the request is queued.
    QMetaObject::invokeMethod(q.timer, &rearm, Qt::QueuedConnection);
}
