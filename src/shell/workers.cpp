#include "shell/workers.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// glibc gives threads arenas of their own, up to eight per core, and keeps
// what a thread freed in its arena for reuse. Each job runs on a new thread
// (and its conversion on a few more), so over a long session more and more
// arenas each come to hold as much as the largest job once needed (a FLAC
// encoder's buffers, segments in flight): the window's memory grew by 30 MB
// in 50 jobs. Two arenas serve the job's threads as well, and what a job
// freed is handed back to the system when it ends.
void keep_arenas_few()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_ARENA_MAX, 2); });
#endif
}

void release_freed_memory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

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
    keep_arenas_few();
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
        release_freed_memory();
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
