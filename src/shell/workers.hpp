#pragma once

#include <cstddef>
#include <functional>

// Starts `work` on a new thread. Throws std::system_error when no thread can
// be started. Exceptions escaping `work` are swallowed: a job reports its own
// failures through the window. Threads of workers that have returned are
// joined here, so a long session holds only the threads still working.
void start_worker(std::function<void()> work);

// Joins the workers that have returned; returns how many are still working
// (or have not been joined because they were just returning).
std::size_t join_finished_workers();

// Waits until every worker started so far has returned. Called once the event
// loop has ended, so the process outlives a running job.
void join_workers();
