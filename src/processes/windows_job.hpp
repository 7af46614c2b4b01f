#pragma once

// Windows only, and free of Qt so that it builds with the Windows headers
// alone: a job object that holds a child program and everything it starts.

#include <memory>

struct _PROCESS_INFORMATION;

namespace processes {

// Ends every process still in the job, then closes it.
struct job_closer {
    void operator()(void* job) const noexcept;
};
using kill_on_close_job = std::unique_ptr<void, job_closer>;

// `creation_flags` with the flag that creates a process suspended, so that it
// joins its job before it can start anything.
unsigned long suspended(unsigned long creation_flags);

// Puts the process that was just created suspended into a new job that ends
// all its processes when it closes, then lets the process run. The process
// runs in any case; the job is null when Windows refused it, and then only
// the process itself can be ended.
kill_on_close_job adopt_suspended(const _PROCESS_INFORMATION& created);

}  // namespace processes
