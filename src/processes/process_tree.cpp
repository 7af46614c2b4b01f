#include "processes/process_tree.hpp"

#ifndef Q_OS_WIN
#include <QtGlobal>

#include <signal.h>
#include <unistd.h>
#endif

namespace processes {

namespace {

#ifndef Q_OS_WIN
// How long the supervisor may take to kill the group once the program has
// ended: it does so at once, so this is reached only when it cannot run at
// all (stopped, say).
constexpr int supervisor_wait_ms = 5000;
#endif

}  // namespace

process_tree::process_tree(QProcess& process, QIODevice::OpenMode mode) : process_(process)
{
#ifdef Q_OS_WIN
    // The child is created suspended and joins its job before it runs, so
    // nothing it starts can escape the job.
    _PROCESS_INFORMATION* created = nullptr;
    process.setCreateProcessArgumentsModifier([&created](QProcess::CreateProcessArguments* arguments) {
        arguments->flags = suspended(arguments->flags);
        created = arguments->processInformation;
    });
    process.start(mode);
    started_ = process.waitForStarted(-1);
    process.setCreateProcessArgumentsModifier({});  // it refers to this frame
    if (started_ && created != nullptr) {
        job_ = adopt_suspended(*created);
    }
#else
    const int read_end = lifeline_.read_end();
    process.setChildProcessModifier([read_end, &process] {
        if (const int error = split_off_supervisor(read_end); error != 0) {
            // Never a program that could outlive the converter.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
            process.failChildProcessModifier("fork", error);
#else
            static_cast<void>(process);
            ::_exit(127);  // QProcess sees a program that exited at once
#endif
        }
    });
    process.start(mode);
    started_ = process.waitForStarted(-1);
    process.setChildProcessModifier({});  // it refers to this frame
    lifeline_.close_read_end();
    group_ = started_ ? process.processId() : 0;
#endif
}

process_tree::~process_tree()
{
#ifdef Q_OS_WIN
    job_.reset();  // whatever of the tree still runs ends with its job
#else
    // Only while the child runs is its number sure to name its own group:
    // once the group is empty, the number may be handed out again.
    if (group_ > 0 && process_.state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(group_), SIGKILL);
    }
#endif
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(-1);
    }
#ifndef Q_OS_WIN
    // However the program ended, its supervisor then kills what it started
    // and ends: the owner goes on once it has.
    lifeline_.wait_until_released(supervisor_wait_ms);
#endif
}

}  // namespace processes
