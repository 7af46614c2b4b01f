#include "shell/workers.hpp"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::mutex workers_mutex;
std::vector<std::thread> workers;

}  // namespace

void start_worker(std::function<void()> work)
{
    std::lock_guard lock(workers_mutex);
    workers.reserve(workers.size() + 1);  // so that keeping the thread cannot fail
    workers.emplace_back([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // A job reports its own failures; nothing may escape a thread.
        }
    });
}

void join_workers()
{
    for (;;) {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(workers_mutex);
            running.swap(workers);
        }
        if (running.empty()) {
            return;
        }
        for (auto& worker : running) {
            worker.join();
        }
    }
}
