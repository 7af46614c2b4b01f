/*
 * Checks the queue that brings work from any thread to the UI thread. A window is attached as the
 * queue's owner, actions are posted with a delay in milliseconds, and nothing runs until the test
 * lets the event loop turn. The tests cover order, timing, many posting threads, nested loops and
 * the end of the window's life.
 */
#include "shell/post_to_ui.hpp"
#include "shell/workers.hpp"

#include "support/event_loop.hpp"

#include <QEventLoop>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The window must be attached before the first post. `ran` needs no lock, since the actions that
// write to it run on the UI thread.
struct PostQueue : testing::Test {
    PostQueue() : window(std::make_unique<QWidget>()) { attach_ui_queue(window.get()); }
    std::unique_ptr<QWidget> window;
    std::vector<std::string> ran;
};

}  // namespace

TEST_F(PostQueue, RunsByDueTimeThenInPostingOrder)
{
    // Posted first but due last, so plain posting order would fail the test.
    post_to_ui(300, [this] { ran.push_back("reset after 300 ms"); });
    post_to_ui(0, [this] { ran.push_back("first"); });
    post_to_ui(0, [this] { ran.push_back("second"); });
    post_to_ui(20, [this] { ran.push_back("after 20 ms"); });
    EXPECT_TRUE(ran.empty()) << "an action ran on the posting thread";

    ASSERT_TRUE(run_events_until([this] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "after 20 ms", "reset after 300 ms"}));
}

TEST_F(PostQueue, NeverRunsEarlierThanDue)
{
    const auto posted = std::chrono::steady_clock::now();
    // A default time point has a count of zero, which serves as "has not run yet".
    std::chrono::steady_clock::time_point ran_at;
    post_to_ui(150, [&] { ran_at = std::chrono::steady_clock::now(); });
    ASSERT_TRUE(run_events_until([&] { return ran_at.time_since_epoch().count() != 0; }));
    EXPECT_GE(ran_at - posted, std::chrono::milliseconds(150));
}

TEST_F(PostQueue, AcceptsPostsFromManyThreadsAndRunsThemOnTheUiThread)
{
    constexpr int threads = 8;
    constexpr int posts_per_thread = 200;
    const auto ui_thread = std::this_thread::get_id();
    std::map<int, std::vector<int>> seen;  // thread -> sequence numbers, in run order
    // Atomic because it would be written from a wrong thread in just the case it is there to
    // catch; `seen` and `total` rely on the actions running on one thread.
    std::atomic<int> off_ui_thread{0};
    int total = 0;

    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < posts_per_thread; ++i) {
                // `t` and `i` are copied because the action runs long after the loops have moved
                // on.
                post_to_ui(0, [&, t, i] {
                    if (std::this_thread::get_id() != ui_thread) {
                        ++off_ui_thread;
                    }
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    for (auto& poster : posters) {
        // The UI thread is blocked here, so all 1600 posts have to be accepted before the first
        // one can run.
        poster.join();
    }
    ASSERT_TRUE(run_events_until([&] { return total == threads * posts_per_thread; }))
        << "only " << total << " posted actions ran";
    EXPECT_EQ(off_ui_thread, 0);
    // Order is promised only within one thread; how the threads' posts interleave is left open.
    for (const auto& [thread, order] : seen) {
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()))
            << "posts of thread " << thread << " ran out of order";
    }
}

TEST_F(PostQueue, KeepsRunningWhileAnActionWaitsInANestedLoop)
{
    // A message box opened by a posted action runs a nested event loop; the
    // actions that fall due meanwhile must still run.
    bool box_closed = false;
    post_to_ui(0, [&] {
        QEventLoop box;
        post_to_ui(30, [&] {
            ran.push_back("due while the box is open");
            box.quit();
        });
        box.exec();
        ran.push_back("box dismissed");
        box_closed = true;
    });
    ASSERT_TRUE(run_events_until([&] { return box_closed; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"due while the box is open", "box dismissed"}));
}

TEST_F(PostQueue, DropsActionsOnceTheWindowIsGone)
{
    std::atomic<bool> ran_after_close{false};
    post_to_ui(50, [&] { ran_after_close = true; });
    start_worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        post_to_ui(0, [&] { ran_after_close = true; });  // a job finishing late
    });
    // Destroyed while the first action is still pending and before the worker is joined, so the
    // worker's post normally finds the window gone. The post after the join covers the same case
    // from the UI thread.
    window.reset();
    join_workers();
    post_to_ui(0, [&] { ran_after_close = true; });
    // Long enough for the 50 ms action to have come due if it were still queued.
    run_events_for(200);
    EXPECT_FALSE(ran_after_close) << "an action ran after the window was destroyed";
}
