#include "processes/windows_job.hpp"

#include <windows.h>

namespace processes {

void job_closer::operator()(void* job) const noexcept
{
    // At once, rather than when the last handle to the job anywhere closes.
    TerminateJobObject(job, 1);
    CloseHandle(job);
}

unsigned long suspended(unsigned long creation_flags)
{
    return creation_flags | CREATE_SUSPENDED;
}

kill_on_close_job adopt_suspended(const PROCESS_INFORMATION& created)
{
    kill_on_close_job job(CreateJobObjectW(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // Jobs nest since Windows 8, so this works inside a job of the user's
        // too; should it fail anyway, the download still runs.
        if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                     static_cast<DWORD>(sizeof limits)) ||
            !AssignProcessToJobObject(job.get(), created.hProcess)) {
            job.reset();
        }
    }
    // Never left suspended: a process that never runs would hold the job up
    // for good.
    ResumeThread(created.hThread);
    return job;
}

}  // namespace processes
