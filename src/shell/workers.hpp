#pragma once

#include <functional>

// Starts `work` on a new thread. Throws std::system_error when no thread can
// be started. Exceptions escaping `work` are swallowed: a job reports its own
// failures through the window.
void start_worker(std::function<void()> work);

// Waits until every worker started so far has returned. Called once the event
// loop has ended, so the process outlives a running job.
void join_workers();
