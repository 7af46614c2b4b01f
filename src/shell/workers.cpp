#include "shell/workers.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> returned;
};

std::mutex workers_mutex;
std::vector<worker> workers;

// Joins the workers whose work has returned; their threads are ending or
// have ended, so this waits at most for a thread's last instructions.
// Called with the mutex held.
void join_returned_workers()
{
    const auto done = std::stable_partition(workers.begin(), workers.end(), [](const worker& w) { return !*w.returned; });
    for (auto it = done; it != workers.end(); ++it) {
        it->thread.join();
    }
    workers.erase(done, workers.end());
}

}  // namespace

void start_worker(std::function<void()> work)
{
    std::lock_guard lock(workers_mutex);
    join_returned_workers();
    workers.reserve(workers.size() + 1);  // so that keeping the thread cannot fail
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), returned] {
        try {
            work();
        } catch (...) {
            // A job reports its own failures; nothing may escape a thread.
        }
        *returned = true;
    });
    workers.push_back(worker{std::move(thread), std::move(returned)});
}

std::size_t join_finished_workers()
{
    std::lock_guard lock(workers_mutex);
    join_returned_workers();
    return workers.size();
}

void join_workers()
{
    for (;;) {
        std::vector<worker> running;
        {
            std::lock_guard lock(workers_mutex);
            running.swap(workers);
        }
        if (running.empty()) {
            return;
        }
        for (auto& w : running) {
            w.thread.join();
        }
    }
}
